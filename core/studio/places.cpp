// Known Studio places: a lenient reader of the stored list, keyed by a normalised place name.
#include "core/studio/places.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// A JSON integer that fits in 64 signed bits; fractions, texts and huge numbers are not one.
std::optional<std::int64_t> whole_number(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

std::string place_key(std::string_view name) {
    std::string_view rest = unicode_trim(name);
    if (rest.starts_with('[')) {
        if (const std::size_t close = rest.find(']'); close != std::string_view::npos)
            rest = unicode_trim(rest.substr(close + 1));
    }
    std::string key;
    for (std::size_t at = 0; at < rest.size();) {
        const Utf8Step step = utf8_step(rest, at);
        at += step.length;
        char32_t code = step.code;
        // The only characters outside ASCII whose lower case holds an ASCII letter.
        if (code == 0x212A)  // KELVIN SIGN
            code = U'k';
        else if (code == 0x0130)  // LATIN CAPITAL LETTER I WITH DOT ABOVE
            code = U'i';
        if (code >= U'A' && code <= U'Z')
            code += U'a' - U'A';
        if ((code >= U'a' && code <= U'z') || (code >= U'0' && code <= U'9'))
            key += static_cast<char>(code);
    }
    return key;
}

StudioPlaces studio_places_from_setting(const Json* value) {
    StudioPlaces places;
    if (value == nullptr || !value->is_array())
        return places;
    for (const Json& element : *value) {
        if (!element.is_object())
            continue;
        StudioPlace place;
        if (const auto name = element.find("name"); name != element.end() && name->is_string())
            place.name = name->get<std::string>();
        place.place_id = std::max<std::int64_t>(whole_number(element, "placeId").value_or(0), 0);
        place.universe_id =
            std::max<std::int64_t>(whole_number(element, "universeId").value_or(0), 0);
        place.seen = std::max<std::int64_t>(whole_number(element, "seen").value_or(1), 1);
        if (place.name.empty() || place.place_id == 0)
            continue;
        places.insert_or_assign(place_key(place.name), std::move(place));
    }
    return places;
}

Json studio_places_json(const StudioPlaces& places) {
    Json list = Json::array();
    for (const auto& [key, place] : places) {
        list.push_back(Json{{"name", place.name},
                            {"placeId", place.place_id},
                            {"universeId", place.universe_id},
                            {"seen", place.seen}});
    }
    return list;
}

}  // namespace corvanta::core

// Known Studio places: a lenient reader of the stored list, keyed by a normalised place name, and
// the rules by which the link's edit sessions teach new ones.
#include "core/studio/places.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/base/json_number.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// A member of another type counts as missing, so the fallback covers both cases and no type error
// can arise from a stored value.
std::string text_member(const Json& object, const char* key, std::string fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::move(fallback);
}

// Keys by `seen`, newest first; equal stamps keep the map's order.
std::vector<const StudioPlaces::value_type*> newest_first(const StudioPlaces& places) {
    // The pointers lead into the map's own nodes, so they hold only while the entries they name
    // stay in `places`.
    std::vector<const StudioPlaces::value_type*> order;
    order.reserve(places.size());
    for (const auto& entry : places)
        order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->second.seen > b->second.seen; });
    return order;
}

}  // namespace

std::string place_key(std::string_view name) {
    if (name.starts_with('[')) {
        // For "[TS] Car Steal" the bracket closes at 3, so four characters go and the key is
        // "carsteal". Only the first tag is dropped, and a bracket that never closes stays: "[TS
        // Car" gives "tscar".
        if (const std::size_t close = name.find(']'); close != std::string_view::npos)
            name.remove_prefix(close + 1);
    }
    std::string key;
    // Lower-casing has to come before the filter, which would otherwise drop capitals. The bytes
    // of non-ASCII characters fit neither range and fall out one by one.
    for (char c : unicode_lower(name)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key += c;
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
        place.name = text_member(element, "name", {});
        // Missing, unreadable and negative ids all become 0. For the place that means rejection
        // below; for the universe it means unknown, and the entry is kept.
        place.place_id = std::max<std::int64_t>(json_int64_at(element, "placeId").value_or(0), 0);
        place.universe_id =
            std::max<std::int64_t>(json_int64_at(element, "universeId").value_or(0), 0);
        place.seen = std::max<std::int64_t>(json_int64_at(element, "seen").value_or(1), 1);
        if (place.name.empty() || place.place_id == 0)
            continue;
        // `std::move` is only a cast here: the key is built from the name before the call moves
        // the record.
        places.insert_or_assign(place_key(place.name), std::move(place));
    }
    return places;
}

Json studio_places_json(const StudioPlaces& places) {
    Json list = Json::array();
    for (const auto* entry : newest_first(places)) {
        const StudioPlace& place = entry->second;
        list.push_back(Json{{"name", place.name},
                            {"placeId", place.place_id},
                            {"universeId", place.universe_id},
                            {"seen", place.seen}});
    }
    return list;
}

bool studio_places_learn(StudioPlaces& places, const Json& sessions, std::int64_t now) {
    if (!sessions.is_array())
        return false;
    bool changed = false;
    for (const Json& view : sessions) {
        // A view without a text "peer" counts as an edit session; only a different text rules it
        // out.
        if (!view.is_object() || text_member(view, "peer", "edit") != "edit")
            continue;
        StudioPlace place;
        place.name = text_member(view, "place", {});
        place.place_id = json_int64_at(view, "placeId").value_or(0);
        if (place.name.empty() || place.place_id <= 0)
            continue;
        place.universe_id = std::max<std::int64_t>(json_int64_at(view, "gameId").value_or(0), 0);
        place.seen = now;
        std::string key = place_key(place.name);
        const auto known = places.find(key);
        // `seen` is left out of the comparison, so meeting a known place again refreshes its stamp
        // without reporting a change.
        if (known == places.end() || known->second.place_id != place.place_id ||
            known->second.universe_id != place.universe_id || known->second.name != place.name)
            changed = true;
        places.insert_or_assign(std::move(key), std::move(place));
    }
    if (changed && places.size() > studio_places_kept) {
        // Keys are copied first because `order` points into the map, and erasing an entry destroys
        // the key it points at. With 62 entries, positions 60 and 61 are dropped.
        std::vector<std::string> dropped;
        const auto order = newest_first(places);
        for (std::size_t at = studio_places_kept; at < order.size(); ++at)
            dropped.push_back(order[at]->first);
        for (const std::string& key : dropped)
            places.erase(key);
    }
    return changed;
}

// Any spelling with the same key removes the record, so the name need not match the stored one.
bool studio_place_forget(StudioPlaces& places, std::string_view name) {
    return places.erase(place_key(name)) > 0;
}

std::string studio_open_address(const StudioPlace& place) {
    std::string address = "roblox-studio:1+launchmode:edit+task:EditPlace+placeId:" + std::to_string(place.place_id);
    if (place.universe_id > 0)
        address += "+universeId:" + std::to_string(place.universe_id);
    return address;
}

}  // namespace corvanta::core

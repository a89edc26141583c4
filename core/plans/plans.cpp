// Validation stops at the first failure in a fixed order, so a broken plan always gets the same
// sentence, and the page can tell the author exactly what to fix.
#include "core/plans/plans.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// key_list prints these in array order, so the order here is the order the author reads in the
// message about an unknown key.
constexpr std::array<std::string_view, 5> k_plan_keys = {"apiVersion", "name", "workspace", "columns", "tiles"};
constexpr std::array<std::string_view, 9> k_tile_keys = {"project", "branch",  "prompt", "title", "command",
                                                         "account", "mode", "doc",    "url"};
// The keys a file or browser tile has no shell for, in the order they are reported.
constexpr std::array<std::string_view, 5> k_shell_keys = {"prompt", "command", "mode", "branch", "account"};
// The tile texts searched for placeholders. The order matters, since plan_fields lists names as it
// first meets them.
constexpr std::array<std::string_view, 4> k_field_keys = {"prompt", "title", "branch", "url"};
constexpr std::size_t k_field_name_limit = 40;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

template <std::size_t N>
std::string key_list(const std::array<std::string_view, N>& keys) {
    std::string list;
    for (std::string_view key : keys) {
        if (!list.empty())
            list += ", ";
        list += key;
    }
    return list;
}

// A JSON integer that fits in 64 signed bits; 1.0 and 1e0 are written as fractions, so they are not.
std::optional<std::int64_t> json_integer(const Json& value) {
    // The unsigned case has to come first, because nlohmann's is_number_integer is true for
    // unsigned numbers too. Without the range test, 9223372036854775808 would turn negative in the
    // cast.
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(whole);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// The pointer leads into `object` itself, so it holds only while that value lives and is not
// changed. Null means the key is absent, which is different from a member whose value is JSON
// null.
const Json* member(const Json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Absent, not a string and nothing but white space all count as blank. A false result therefore
// also proves that the pointer is set and holds a string, which plan_parse relies on when it
// measures the name.
bool blank(const Json* text) {
    return text == nullptr || !text->is_string() || unicode_trim(text->get_ref<const std::string&>()).empty();
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += utf8_step(text, at).length)
        ++count;
    return count;
}


// Braces are ASCII and never part of a multi-byte character, so scanning bytes finds the same
// names as scanning characters: a placeholder needs four characters at least either way.
void fields_scan(std::string_view text, std::vector<std::string>& names) {
    std::size_t at = 0;
    // `at` never passes the end: it grows by one only while four bytes remain, or jumps to just
    // after a "}}" that was found. The unsigned subtraction therefore cannot wrap.
    while (text.size() - at >= 4) {
        if (text[at] != '{' || text[at + 1] != '{') {
            ++at;
            continue;
        }
        const std::size_t close = text.find("}}", at + 2);
        // With no "}}" from here on, no later "{{" could be closed either, so the scan is over.
        if (close == std::string_view::npos)
            return;
        const std::string_view candidate = unicode_trim(text.substr(at + 2, close - at - 2));
        // White space inside the braces is trimmed first, so "{{ ticket }}" and "{{ticket}}" are
        // one name, listed once where it first appears. A candidate that is no field name is
        // passed over together with its closing braces.
        if (plan_field_name(candidate) && std::find(names.begin(), names.end(), candidate) == names.end())
            names.emplace_back(candidate);
        at = close + 2;
    }
}

// nlohmann's messages open with "[json.exception.parse_error.101] "; the reader's reason is the rest.
std::string parser_reason(const char* what) {
    std::string_view text = what;
    if (text.starts_with("[")) {
        if (auto end = text.find("] "); end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}

Json error_entry(std::string_view file, std::string error) {
    Json entry = Json::object();
    entry["file"] = std::string(file);
    entry["error"] = std::move(error);
    return entry;
}

std::string sort_key(const Json& entry) {
    const Json* name = entry.contains("error") ? nullptr : member(entry, "name");
    // An entry with an error sorts by its file name, any other by its plan's name. The const
    // lookup of "file" needs the key to exist; error_entry and plan_list_entry both set it.
    const Json& key = name != nullptr && name->is_string() ? *name : entry["file"];
    return unicode_lower(key.get_ref<const std::string&>());
}

}  // namespace

// The limit counts bytes, which equals characters here because a name that passes is ASCII
// throughout.
bool plan_field_name(std::string_view candidate) {
    if (candidate.empty() || candidate.size() > k_field_name_limit)
        return false;
    return std::all_of(candidate.begin(), candidate.end(), [](char c) {
        return ascii_alnum(c) || c == '-' || c == '_';
    });
}

Result<void> plan_parse(const Json& value) {
    if (!value.is_object())
        return fail("a plan file has to be a JSON object");
    for (const auto& item : value.items()) {
        if (!one_of(k_plan_keys, item.key()))
            return fail(fmt::format("\"{}\" is not something a plan can say. It can say: {}", item.key(),
                                    key_list(k_plan_keys)));
    }

    // The version may be left out, and only one above plan_api_version is refused; lower numbers
    // pass.
    if (const Json* api = member(value, "apiVersion")) {
        const auto version = json_integer(*api);
        if (!version)
            return fail("apiVersion has to be a number");
        if (*version > plan_api_version)
            return fail(fmt::format("this plan was written by a newer Corvanta (apiVersion {}; this one reads {})",
                                    *version, plan_api_version));
    }

    const Json* name = member(value, "name");
    if (blank(name))
        return fail("a plan needs a name");
    // Reading the string through the pointer relies on the blank test above having returned for a
    // null or a non-string.
    if (character_count(name->get_ref<const std::string&>()) > plan_name_limit)
        return fail(fmt::format("that name is longer than {} characters", plan_name_limit));

    if (const Json* workspace = member(value, "workspace"); workspace != nullptr && !workspace->is_string())
        return fail("workspace has to be the name to give the new workspace");

    if (const Json* columns = member(value, "columns")) {
        // json_integer refuses fractions, so 2 is accepted while 2.0 gets the same sentence as 0
        // or 5.
        const auto count = json_integer(*columns);
        if (!count || *count < 1 || *count > 4)
            return fail("columns has to be a whole number from 1 to 4");
    }

    const Json* tiles = member(value, "tiles");
    if (tiles == nullptr || !tiles->is_array())
        return fail("a plan needs a list of tiles");
    if (tiles->empty())
        return fail("a plan with no tiles would open nothing");
    if (tiles->size() > plan_tile_limit)
        return fail(fmt::format("a plan is capped at {} tiles; this one has {}", plan_tile_limit, tiles->size()));
    // Positions in messages count from 1, so the tile at index 0 is reported as "tile 1". The
    // first tile that fails ends the whole check with its own sentence.
    for (std::size_t i = 0; i < tiles->size(); ++i) {
        if (auto tile = plan_tile_parse((*tiles)[i], i + 1); !tile)
            return tile;
    }
    return {};
}

Result<void> plan_tile_parse(const Json& tile, std::size_t position) {
    if (!tile.is_object())
        return fail(fmt::format("tile {} is not an object", position));
    // This loop also proves that every member is a string. The mode check below takes a string
    // reference without testing the type, so it has to stay after the loop.
    for (const auto& item : tile.items()) {
        if (!one_of(k_tile_keys, item.key()))
            return fail(fmt::format("tile {}: \"{}\" is not something a tile can say. It can say: {}", position,
                                    item.key(), key_list(k_tile_keys)));
        if (!item.value().is_string())
            return fail(fmt::format("tile {}: {} has to be text", position, item.key()));
    }

    if (blank(member(tile, "project")))
        return fail(fmt::format("tile {} does not say which project it is for", position));

    if (const Json* mode = member(tile, "mode")) {
        const std::string& text = mode->get_ref<const std::string&>();
        if (text != "fired" && text != "armed")
            return fail(fmt::format("tile {}: mode is \"{}\", and the only modes are fired and armed", position, text));
    }

    // Gives the first shell key present in the order of k_shell_keys, not in the order of the
    // tile: with both "branch" and "prompt" set, "prompt" is the one reported.
    const auto shell_key = [&tile]() -> std::optional<std::string_view> {
        for (std::string_view key : k_shell_keys)
            if (tile.contains(key))
                return key;
        return std::nullopt;
    };
    // Presence alone decides, so an empty "doc" still makes this a file tile. A tile with "doc",
    // "url" and "prompt" is told about "prompt" here, before the clash of file and address is
    // looked at.
    if (tile.contains("doc")) {
        if (auto key = shell_key())
            return fail(fmt::format("tile {} shows a file, so it has no shell to take {}", position, *key));
    }
    if (tile.contains("url")) {
        if (tile.contains("doc"))
            return fail(fmt::format("tile {} says both a file and an address, and it can show one of them", position));
        if (auto key = shell_key())
            return fail(fmt::format("tile {} is a browser, so it has no shell to take {}", position, *key));
    }
    return {};
}

// Checks the shape of the value itself and passes over what does not fit, so it can also be called
// on a plan that plan_parse has not accepted. One list is shared by all tiles, so a name used in
// several of them appears once.
std::vector<std::string> plan_fields(const Json& value) {
    std::vector<std::string> names;
    const Json* tiles = value.is_object() ? member(value, "tiles") : nullptr;
    if (tiles == nullptr || !tiles->is_array())
        return names;
    for (const Json& tile : *tiles) {
        if (!tile.is_object())
            continue;
        for (std::string_view key : k_field_keys) {
            const Json* text = member(tile, key);
            if (text != nullptr && text->is_string())
                fields_scan(text->get_ref<const std::string&>(), names);
        }
    }
    return names;
}

bool plan_file_listed(std::string_view name) {
    if (!utf8_valid(name))
        return false;
    const std::size_t dot = name.rfind('.');
    // A dot in first place does not count, so ".json" is not listed. The extension has to match in
    // case as well: "a.json" is listed and "a.JSON" is not.
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return name.substr(dot + 1) == "json";
}

// Gives an entry in every case: one with the plan and its details, or one with "file" and "error"
// when a step fails. The steps run from bytes to meaning: encoding, nesting depth, JSON syntax,
// then the plan's own rules, each relying on the one before.
Json plan_list_entry(std::string_view file, std::string_view bytes) {
    if (!utf8_valid(bytes))
        return plan_list_unreadable(file, "the file is not UTF-8 text");
    // The parser recurses once per level: a deep enough text would end the program, not the parse.
    if (json_depth(bytes) > json_depth_limit)
        return error_entry(file, fmt::format("is not valid JSON: it is nested deeper than {} levels", json_depth_limit));
    Json plan;
    try {
        plan = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& error) {
        return error_entry(file, "is not valid JSON: " + parser_reason(error.what()));
    }
    if (auto valid = plan_parse(plan); !valid)
        return error_entry(file, valid.error());

    Json entry = Json::object();
    entry["file"] = std::string(file);
    entry["name"] = plan["name"];
    entry["tiles"] = plan["tiles"].size();
    entry["fields"] = plan_fields(plan);
    // The move has to come last, because name, tile count and fields are all read from `plan`
    // above.
    entry["plan"] = std::move(plan);
    return entry;
}

Json plan_list_unreadable(std::string_view file, std::string_view reason) {
    return error_entry(file, fmt::format("could not be read: {}", reason));
}

// Works out each key once and sorts the pairs, rather than lowering two names again at each
// comparison. Entries with equal keys keep the order they came in, because the sort is stable.
void plan_list_sort(std::vector<Json>& entries) {
    std::vector<std::pair<std::string, Json>> keyed;
    keyed.reserve(entries.size());
    // std::move is only a cast here: the entry is emptied when the pair is built, by which time
    // sort_key has already read it.
    for (Json& entry : entries)
        keyed.emplace_back(sort_key(entry), std::move(entry));
    // std::string compares its bytes as unsigned char, which is the order of the UTF-8 bytes.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // What is left in `entries` has been moved from, so it is cleared before the sorted entries go
    // back in.
    entries.clear();
    for (auto& [key, entry] : keyed)
        entries.push_back(std::move(entry));
}

}  // namespace corvanta::core

/*
 * Holds the rules for the plugins' stored values while they are in memory: text becomes a map,
 * entries are read and changed by id and key, and the map becomes one JSON object again. Reading
 * and writing the files is left to the caller, so a change made here lasts only once the caller
 * saves it. Null stands for no value: a missing entry reads as null, and putting null removes one.
 * OAuth tokens sit in the secrets map under a prefixed key, apart from the plugin's own entries.
 */
#include "core/plugins/stored.hpp"

#include <iterator>

#include "core/base/json_depth.hpp"

namespace corvanta::core {

namespace {

// The files wrap each value in two objects, so a value the host took is still readable back.
constexpr std::size_t k_file_depth_limit = json_depth_limit + 2;

// The pointer leads into the object itself, so it holds only until that object is changed or
// destroyed.
const Json* member_of(const Json& object, std::string_view name) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(std::string(name));
    return found == object.end() ? nullptr : &*found;
}

void entry_remove(Json& entries, std::string_view key) {
    auto found = entries.find(std::string(key));
    if (found == entries.end())
        return;
    const auto at = static_cast<std::size_t>(std::distance(entries.begin(), found));
    const std::size_t count = entries.size();
    if (at + 1 == count) {
        entries.erase(found);
        return;
    }
    // The last entry takes the removed one's place; rebuilt because an ordered object only
    // removes by shifting.
    auto last = std::prev(entries.end());
    // Runs over all but the last entry, so the last value is moved just once, into the gap.
    // Removing b from a, b, c, d visits indexes 0 to 2 and leaves a, d, c.
    Json rebuilt = Json::object();
    std::size_t index = 0;
    for (auto it = entries.begin(); index + 1 < count; ++it, ++index) {
        if (index == at)
            rebuilt[last.key()] = std::move(last.value());
        else
            rebuilt[it.key()] = std::move(it.value());
    }
    entries = std::move(rebuilt);
}

}  // namespace

std::string secrets_serialise_failed(std::string_view why) {
    return "could not serialise the secrets: " + std::string(why);
}

std::string secrets_save_failed(std::string_view why) { return "could not save the secrets: " + std::string(why); }

std::optional<PluginValues> plugin_values_parse(std::string_view text) {
    if (json_depth(text) > k_file_depth_limit)
        return std::nullopt;
    // With exceptions off, malformed text parses to a discarded value, which is not an object
    // either, so one test refuses both.
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    PluginValues values;
    for (auto& [id, value] : parsed.items())
        if (value.is_object())
            values.emplace(id, std::move(value));
    return values;
}

PluginValues plugin_values_read(std::string_view text) { return plugin_values_parse(text).value_or(PluginValues{}); }

Json plugin_values_json(const PluginValues& values) {
    Json whole = Json::object();
    for (const auto& [key, entries] : values)
        whole[key] = entries;
    return whole;
}

std::string stored_key_arg(const Json& payload) {
    const Json* key = member_of(payload, "key");
    return key != nullptr && key->is_string() ? key->get<std::string>() : std::string();
}

Json stored_value_arg(const Json& payload) {
    const Json* value = member_of(payload, "value");
    return value != nullptr ? *value : Json(nullptr);
}

// A null that came in with the file reads the same as a missing entry.
Json plugin_entry_get(const PluginValues& values, std::string_view id, std::string_view key) {
    auto plugin = values.find(id);
    if (plugin == values.end())
        return nullptr;
    const Json* value = member_of(plugin->second, key);
    return value != nullptr ? *value : Json(nullptr);
}

std::vector<std::string> plugin_entry_names(const PluginValues& values, std::string_view id) {
    std::vector<std::string> names;
    // Asking an iterator for its key throws unless it walks an object, hence the check of the kept
    // value's type.
    auto plugin = values.find(id);
    if (plugin == values.end() || !plugin->second.is_object())
        return names;
    for (auto it = plugin->second.begin(); it != plugin->second.end(); ++it)
        names.push_back(it.key());
    return names;
}

// The object for the id is made before the null test, so putting null under an unknown id leaves
// an empty object there. The value already kept for an id must be an object, which
// plugin_values_parse ensures for what it loads.
void plugin_entry_put(PluginValues& values, std::string_view id, std::string_view key, Json value) {
    auto plugin = values.find(id);
    if (plugin == values.end())
        plugin = values.emplace(std::string(id), Json::object()).first;
    Json& entries = plugin->second;
    if (value.is_null())
        entry_remove(entries, key);
    else
        entries[std::string(key)] = std::move(value);
}

std::string oauth_store_key(std::string_view plugin_id) { return "oauth:" + std::string(plugin_id); }

Json oauth_tokens_get(const PluginValues& secrets, std::string_view plugin_id) {
    auto session = secrets.find(oauth_store_key(plugin_id));
    if (session == secrets.end())
        return nullptr;
    const Json* tokens = member_of(session->second, "tokens");
    return tokens != nullptr ? *tokens : Json(nullptr);
}

void oauth_tokens_put(PluginValues& secrets, std::string_view plugin_id, Json tokens) {
    const std::string key = oauth_store_key(plugin_id);
    if (tokens.is_null()) {
        secrets.erase(key);
        return;
    }
    // A new key starts out as null and is made an object here, as is any other value that is not
    // one. An existing session keeps its other members.
    Json& session = secrets[key];
    if (!session.is_object())
        session = Json::object();
    session["tokens"] = std::move(tokens);
}

std::vector<std::string> plugin_links_from_setting(const Json* value) {
    std::vector<std::string> links;
    if (value == nullptr || !value->is_array())
        return links;
    for (const Json& element : *value)
        if (element.is_string())
            links.push_back(element.get<std::string>());
    return links;
}

}  // namespace corvanta::core

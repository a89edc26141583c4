/*
 * Works out what changes when a plugin's settings or slot are changed, on copies and without any
 * shared state. password_setting_keys supplies the keys by which plugin_settings_part divides new
 * values into a storable object and a list of secrets. The merge knows nothing of secrets, so
 * values must be parted before they are merged if a password is to stay out of the result.
 */
#include "core/plugins/plugin_changes.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvanta::core {

namespace {

constexpr std::string_view k_password_type = "password";

}  // namespace

std::string no_such_plugin_text(std::string_view id) { return fmt::format("no such plugin: {}", id); }

std::optional<std::string> placement_refusal(std::string_view id, std::string_view slot,
                                             const std::vector<std::string>& offered) {
    if (std::find(offered.begin(), offered.end(), slot) != offered.end())
        return std::nullopt;
    return fmt::format("{} does not offer the {} slot — its manifest names {}", id, slot, fmt::join(offered, ", "));
}

// The merge is one level deep: a nested object in `given` replaces the saved one whole. Saved
// {"a":1,"b":2} with given {"b":null,"c":3} gives {"a":1,"b":null,"c":3}.
Json plugin_settings_merge(const Json& saved, const Json& given) {
    Json merged = saved.is_object() ? saved : Json::object();
    if (given.is_object())
        for (const auto& [key, value] : given.items())
            merged[key] = value;
    return merged;
}

std::vector<std::string> password_setting_keys(const PluginEntry& entry) {
    std::vector<std::string> keys;
    // Null for a refused manifest, which therefore yields no keys.
    const PluginManifest* manifest = plugin_manifest_of(entry);
    if (manifest == nullptr)
        return keys;
    const auto settings = manifest->find("settings");
    if (settings == manifest->end() || !settings->is_array())
        return keys;
    for (const Json& setting : *settings) {
        if (!setting.is_object())
            continue;
        const auto key = setting.find("key");
        const auto type = setting.find("type");
        if (key != setting.end() && key->is_string() && type != setting.end() && type->is_string() &&
            type->get<std::string>() == k_password_type)
            keys.push_back(key->get<std::string>());
    }
    return keys;
}

std::string settings_secret_key(std::string_view plugin_id) { return fmt::format("settings:{}", plugin_id); }

Json secret_saved_marker() {
    Json marker = Json::object();
    marker["saved"] = true;
    return marker;
}

// Compares the whole value, so {"saved":false} or a marker with one more member does not count.
bool secret_saved_marker_is(const Json& value) { return value == secret_saved_marker(); }

SettingsParted plugin_settings_part(const Json& given, const std::vector<std::string>& password_keys) {
    SettingsParted parted{.plain = given, .secrets = {}};
    if (!given.is_object())
        return parted;
    for (const auto& [key, value] : given.items()) {
        if (std::find(password_keys.begin(), password_keys.end(), key) == password_keys.end())
            continue;
        parted.secrets.emplace_back(key, value);
        // With "token" as a password key, {"token":"abc","size":3} leaves
        // {"token":{"saved":true},"size":3} here and ("token","abc") in the secrets. A null is
        // passed on in both, so a cleared password can be told from a saved one.
        parted.plain[key] = value.is_null() ? Json(nullptr) : secret_saved_marker();
    }
    return parted;
}

}  // namespace corvanta::core

// The rules of changing a known plugin's saved choices: the merge of new setting values, the
// placement check and its texts, and which values are secrets kept out of the settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.hpp"
#include "core/plugins/registry.hpp"

namespace corvanta::core {

// "no such plugin: {}".
std::string no_such_plugin_text(std::string_view id);

// Nothing when `slot` is one of `offered` (exact comparison), else "{} does not offer the {} slot —
// its manifest names {}" with the offered names joined by ", ".
std::optional<std::string> placement_refusal(std::string_view id, std::string_view slot,
                                             const std::vector<std::string>& offered);

// A copy of `saved` when it is an object, else {}; then every member of `given`, when that is an
// object, put in its order: a key already there keeps its place, a new one goes last, null is kept.
Json plugin_settings_merge(const Json& saved, const Json& given);

// The keys of the accepted manifest's settings of type "password", in manifest order.
std::vector<std::string> password_setting_keys(const PluginEntry& entry);

// The sealed store's key of a plugin's password settings; ids hold no ":", so this meets neither
// a plugin's own key nor "oauth:".
std::string settings_secret_key(std::string_view plugin_id);

// What the settings file and the list show in place of a sealed value: {"saved": true}.
Json secret_saved_marker();
bool secret_saved_marker_is(const Json& value);

// The `settings` argument parted: `plain` is what is stored in the settings (the argument itself,
// with a marker, or null for null, in place of each password value), `secrets` the password
// values to seal, in the argument's order. An argument that is not an object has no secrets.
struct SettingsParted {
    Json plain;
    std::vector<std::pair<std::string, Json>> secrets;
};
SettingsParted plugin_settings_part(const Json& given, const std::vector<std::string>& password_keys);

}  // namespace corvanta::core

// What the plugins keep between runs, as read back from its file, and the linked plugin folders
// named in the settings.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

// Plugin id → that plugin's object of stored values.
using PluginValues = std::map<std::string, Json>;

// The members of a JSON object text whose values are objects; members of other kinds are passed
// over, and a text that is not a JSON object gives none.
PluginValues plugin_values_read(std::string_view text);

// The string elements of the setting `pluginLinks`, in order, others passed over; none when the
// setting is absent or not an array.
std::vector<std::string> plugin_links_from_setting(const Json* value);

}  // namespace corvanta::core

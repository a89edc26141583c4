// What loading one plugin takes from its registry entry, the "load" command made of it, and the
// events the host raises around a load.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/plugins/registry.hpp"

namespace corvanta::core {

// The manifest's "permissions" as it is, whatever its type; an empty object when it has none or
// was not accepted.
Json plugin_permissions_copy(const PluginEntry& entry);

// Copies of everything a load needs, taken under the registry lock so that the disk is read and
// the supervisor waited for without it.
struct PluginLoadPlan {
    std::string id;
    std::filesystem::path folder;
    std::filesystem::path main_path;  // `folder` joined with "main"
    std::string main;
    Json api_version;                 // 1 when the manifest has none
    Json permissions;
    std::optional<double> order;      // the manifest's "order" when it is a finite number
    Json settings;                    // an empty object when none are saved
    std::vector<std::string> secret_settings;  // the password settings' keys, sealed elsewhere
    std::vector<std::string> tiles;   // the tile ids, in manifest order
    std::vector<std::string> tools;   // the tool names as the manifest gives them
};

// Nothing when the manifest was not accepted or names no text "main".
std::optional<PluginLoadPlan> plugin_load_plan(const PluginEntry& entry);

// The settings the plugin runs with: each password key takes its sealed value (`secret` gives null
// when none is kept); a saved-marker left without one becomes null, so the marker never reaches the
// plugin.
Json settings_unsealed(Json settings, const std::vector<std::string>& secret_keys,
                       const std::function<Json(std::string_view)>& secret);

// {"cmd": "load", pluginId, source, main, apiVersion, permissions, slot, tiles, settings, tools,
// visible, focused}.
Json load_command(const PluginLoadPlan& plan, std::string source, std::string_view slot, bool visible, bool focused);

// {"type": "mounted", pluginId, slot, order}, the order written as a floating-point number or null.
Json mounted_event(std::string_view plugin_id, std::string_view slot, std::optional<double> order);

// {"type": "failed", pluginId, error}.
Json failed_event(std::string_view plugin_id, std::string_view error);

std::string main_read_failure_text(const std::filesystem::path& path, std::string_view reason);

}  // namespace corvanta::core

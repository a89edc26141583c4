/*
 * Turns a registry entry into the message that starts a plugin. plugin_load_plan copies the
 * manifest's fields and the saved settings out of the entry, settings_unsealed puts the sealed
 * password values in, and load_command packs the plan and the script's source into one object.
 * load_command sends plan.settings as it stands, so the unsealed settings have to be in the plan
 * before it is called. mounted_event and failed_event describe the outcome as events.
 */
#include "core/plugins/load_command.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/plugins/plugin_changes.hpp"

namespace corvanta::core {

Json plugin_permissions_copy(const PluginEntry& entry) {
    const PluginManifest* manifest = plugin_manifest_of(entry);
    if (manifest == nullptr)
        return Json::object();
    const auto found = manifest->find("permissions");
    return found == manifest->end() ? Json::object() : *found;
}

std::optional<PluginLoadPlan> plugin_load_plan(const PluginEntry& entry) {
    const PluginManifest* manifest = plugin_manifest_of(entry);
    if (manifest == nullptr)
        return std::nullopt;
    // The path to read is built from this name, so an entry without it gives no plan, not a plan
    // that points at the folder itself.
    const auto main = manifest->find("main");
    if (main == manifest->end() || !main->is_string())
        return std::nullopt;
    PluginLoadPlan plan;
    plan.id = entry.id;
    plan.folder = entry.folder;
    plan.main = main->get<std::string>();
    plan.main_path = entry.folder / plan.main;
    const auto api_version = manifest->find("apiVersion");
    plan.api_version = api_version == manifest->end() ? Json(1) : *api_version;
    plan.permissions = plugin_permissions_copy(entry);
    if (const auto order = manifest->find("order"); order != manifest->end() && order->is_number()) {
        const double value = order->get<double>();
        // JSON has no form for infinity or NaN, so such an order stays unset and is treated like a
        // missing one.
        if (std::isfinite(value))
            plan.order = value;
    }
    plan.settings = entry.settings.is_null() ? Json::object() : entry.settings;
    plan.secret_settings = password_setting_keys(entry);
    for (const auto& tile : manifest_tiles(*manifest))
        plan.tiles.push_back(tile.tile);
    for (const auto& tool : manifest_tools(*manifest))
        plan.tools.push_back(tool.tool);
    return plan;
}

Json settings_unsealed(Json settings, const std::vector<std::string>& secret_keys,
                       const std::function<Json(std::string_view)>& secret) {
    for (const std::string& key : secret_keys) {
        Json value = secret(key);
        // A sealed value replaces whatever the settings hold under the key, and settings that are
        // not an object are replaced by a new one to hold it.
        if (!value.is_null()) {
            if (!settings.is_object())
                settings = Json::object();
            settings[key] = std::move(value);
        } else if (settings.is_object()) {
            // Without a sealed value only the marker is cleared: other content under the key
            // stays, and a missing key is not added.
            if (const auto found = settings.find(key); found != settings.end() && secret_saved_marker_is(*found))
                *found = nullptr;
        }
    }
    return settings;
}

Json load_command(const PluginLoadPlan& plan, std::string source, std::string_view slot, bool visible, bool focused) {
    Json command = Json::object();
    command["cmd"] = "load";
    command["pluginId"] = plan.id;
    command["source"] = std::move(source);
    command["main"] = plan.main;
    command["apiVersion"] = plan.api_version;
    command["permissions"] = plan.permissions;
    command["slot"] = slot;
    command["tiles"] = plan.tiles;
    command["settings"] = plan.settings;
    command["tools"] = plan.tools;
    command["visible"] = visible;
    command["focused"] = focused;
    return command;
}

Json mounted_event(std::string_view plugin_id, std::string_view slot, std::optional<double> order) {
    Json event = Json::object();
    event["type"] = "mounted";
    event["pluginId"] = plugin_id;
    event["slot"] = slot;
    event["order"] = order ? Json(*order) : Json(nullptr);
    return event;
}

Json failed_event(std::string_view plugin_id, std::string_view error) {
    Json event = Json::object();
    event["type"] = "failed";
    event["pluginId"] = plugin_id;
    event["error"] = error;
    return event;
}

std::string main_read_failure_text(const std::filesystem::path& path, std::string_view reason) {
    // A path may hold bytes that are not UTF-8, which the Json writer refuses by default, so they
    // are replaced before the text can go into an event.
    return fmt::format("could not read {}: {}", utf8_lossy(path.string()), reason);
}

}  // namespace corvanta::core

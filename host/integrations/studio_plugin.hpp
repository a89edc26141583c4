// Writing the Studio plugin into Studio's plugins folder, removing it, and telling whether the
// copy there is the one this dashboard would write. Studio reads the folder only as it starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/json.hpp"
#include "core/studio/plugin_config.hpp"

namespace corvanta::host {

// `CORVANTA_PLUGINS_DIR` when it is an absolute path, else "Roblox/Plugins" in the local data root.
std::optional<std::filesystem::path> studio_plugins_dir();

// The status object; reading it never fails.
core::Json studio_plugin_status_read(const core::StudioPluginConfig& config, std::string_view template_text);

// The integration reply, with the status read after the attempt.
core::Json studio_plugin_install(const core::StudioPluginConfig& config, std::string_view template_text);
core::Json studio_plugin_uninstall(const core::StudioPluginConfig& config, std::string_view template_text);

}  // namespace corvanta::host

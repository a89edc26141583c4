// Putting a plugin that was read and reviewed into the installed-plugins folder, and taking an
// installed one out again. Blocking: writes the disk; for the blocking pool.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/plugin_files.hpp"

namespace corvanta::host {

struct PluginInstalled {
    std::string id;
    core::Json version;     // the manifest's as written, or null
    bool replaced = false;  // a folder of that id was there before
};

// Every file written and flushed in ".<id>.installing" beside the final folder, which is then
// swapped in: the old folder is moved aside, the new one renamed into its place, and the old one
// deleted last. A failure at any step leaves the installed copy as it was.
core::Result<PluginInstalled> plugin_install(const core::LoadedPlugin& plugin, const std::filesystem::path& plugins_dir);

// Deletes the installed folder of a checked id with everything in it; a link in its place is
// removed itself, never what it leads to. Nothing there is no failure.
core::Result<void> installed_plugin_remove(const std::filesystem::path& plugins_dir, const std::string& id);

}  // namespace corvanta::host

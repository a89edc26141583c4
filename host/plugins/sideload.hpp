// Reading a plugin that is not installed yet: from a folder, a ".zip" file, or a downloaded
// repository archive held in memory, into memory only, under the plugin file limits. Blocking:
// reads the disk; for the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/plugins/plugin_files.hpp"

namespace corvanta::host {

// The path's last part, trailing separators and "." passed over; empty for a root or "..".
std::string path_last_name(const std::string& path);

// A folder (links at the path followed, none inside it), else a file whose name ends in ".zip" in
// any letter case; anything else is refused with the sentence that says what to pick instead.
core::Result<core::LoadedPlugin> plugin_source_load(const std::string& path);

// A zip archive in memory. `path` is the folder inside a repository that the source named,
// without the archive's top folder; without it the plugin is the shallowest one in the archive.
core::Result<core::LoadedPlugin> zip_bytes_read(std::string_view archive, const std::optional<std::string>& path);

}  // namespace corvanta::host

// Renaming a file or folder without ever replacing what is at the destination.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/base/result.hpp"

namespace corvanta::platform {

// 0 on success, else the system's error number: EEXIST when anything (an empty folder too) is
// at `to`, EXDEV when the two lie on different file systems.
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a damaged file of ours out of the way, keeping its bytes for the user: "<name>.<tag>-<unix
// seconds>" beside it ("-2", "-3"… when that is taken). The new path, or the system's reason.
core::Result<std::filesystem::path> move_aside(const std::filesystem::path& path, std::string_view tag);

}  // namespace corvanta::platform

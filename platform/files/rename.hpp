// Renaming a file or folder without ever replacing what is at the destination.
#pragma once

#include <filesystem>

namespace corvanta::platform {

// 0 on success, else the system's error number: EEXIST when anything (an empty folder too) is
// at `to`, EXDEV when the two lie on different file systems.
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvanta::platform

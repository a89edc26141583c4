// Files that matter: atomic replacement with fsync, private folders, whole-file reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace corvanta::platform {

// Creates the folder and its missing ancestors; folders it creates get mode 0700.
core::Result<void> create_private_dirs(const std::filesystem::path& folder);

// Temporary ".{name}.{pid}.{nanoseconds}.tmp" in the same folder, written, fsynced, renamed over
// the path, then the folder fsynced. A failed write or rename removes the temporary file.
core::Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                unsigned mode = 0600);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The whole file, or the system's reason why it cannot be read.
core::Result<std::string> read_file_or_reason(const std::filesystem::path& path);

struct FileStamp {
    std::int64_t mtime_seconds = 0;  // last write, since 1970 UTC (negative before)
    std::uint32_t mtime_nanoseconds = 0;
    std::uint64_t size = 0;
};

// Last-write time and size, following links; nothing when the path cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Removes the folder `target`, which lies strictly inside `root` (both canonical), with all it
// holds, reaching it from `root` one component at a time; links are removed, never followed.
core::Result<void> remove_folder_inside(const std::filesystem::path& root, const std::filesystem::path& target);

}  // namespace corvanta::platform

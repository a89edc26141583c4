// Listing a folder without following links: each entry's own kind, size and last write, as the
// directory holds them, in the system's listing order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::platform {

enum class EntryKind { Folder, File, Link, Other };

struct FolderEntry {
    std::string name;  // the name's bytes as the file system has them
    EntryKind kind = EntryKind::Other;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;  // since 1970 UTC, rounded down; 0 for times before 1970
};

// Entries whose metadata cannot be read are left out. Fails when the folder cannot be opened.
core::Result<std::vector<FolderEntry>> folder_list(const std::filesystem::path& folder);

// True when the path, links followed, is a folder.
bool folder_exists(const std::filesystem::path& path);

}  // namespace corvanta::platform

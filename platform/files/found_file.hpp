// Files found on disk that someone else put there (project markers, manifests, pack and plugin
// files, documents): read only when they are regular files, never waited on, never past a cap.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/base/result.hpp"

namespace corvanta::platform {

// Enough for any project or manifest file a person writes.
inline constexpr std::size_t k_manifest_cap = 1024 * 1024;

enum class FoundLinks {
    Refuse,  // a link in the last component makes the file unreadable
    Follow,
};

// The whole file, of at most `cap` bytes. Fails with the system's reason when it cannot be opened,
// "not a regular file" for a folder, FIFO, socket or device (none of which is ever opened), and
// "larger than {cap} bytes" for a longer one. Never blocks on what the path names.
core::Result<std::string> read_found_file(const std::filesystem::path& path, std::size_t cap,
                                          FoundLinks links = FoundLinks::Refuse);

}  // namespace corvanta::platform

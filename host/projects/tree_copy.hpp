// Copying a folder tree to another file system and proving the copy whole before the original
// may go: folders, regular files with their mode and modification time, and links as links.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/base/result.hpp"

namespace corvanta::host {

// The first entry that cannot be copied (a named pipe, a socket or a device), or nothing.
std::optional<std::filesystem::path> tree_uncopyable(const std::filesystem::path& source);

// Copies `source` to `destination`, which must not exist yet; `created` tells whether this call
// made the destination folder. Fails at the first entry that cannot be read or written, with the
// sentence that names it; what was copied stays for the caller to remove with tree_remove.
core::Result<void> tree_copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                             bool& created);

// Removes a tree this program made, read-only folders in it included. Links are not followed.
void tree_remove(const std::filesystem::path& folder);

// Fails with the first entry that differs in type, size, link target or content (SHA-256), or
// that one side has and the other lacks.
core::Result<void> tree_verify(const std::filesystem::path& source, const std::filesystem::path& destination);

// Called between the copy and the check with the copy's folder; tests use it to damage the copy.
void tree_copy_seam_set(std::function<void(const std::filesystem::path&)> seam);
void tree_copy_seam_run(const std::filesystem::path& copy);

}  // namespace corvanta::host

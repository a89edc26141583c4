// Sending a file or folder to the user's Trash, from where it can be restored.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"

namespace corvanta::platform {

// Blocks for as long as the move into the Trash takes (a copy when it lies on another file
// system): run it off any thread that serves others. Fails with the system's sentence, and then
// nothing was deleted.
core::Result<void> trash_put(const std::filesystem::path& path);

}  // namespace corvanta::platform

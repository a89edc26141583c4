// Where the program keeps its files on this system.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"

namespace corvanta::platform {

// $APPDATA/Corvanta, else $XDG_CONFIG_HOME/Corvanta, else ~/.config/Corvanta. Not created here.
std::filesystem::path app_data_dir();

// The folder for this machine's own files, never roamed: Corvanta in the local data root.
std::filesystem::path local_data_dir();

// Where programs keep their machine-local files: $LOCALAPPDATA, else $XDG_DATA_HOME, else
// ~/.local/share. A variable that is empty or relative counts as unset, since it would put the
// files into whatever folder the program was started in. Not created here.
std::filesystem::path local_data_root();

// $USERPROFILE, else $HOME, else "/".
std::string profile_dir();

// $XDG_RUNTIME_DIR/corvanta, else corvanta-runtime in $XDG_CACHE_HOME or ~/.cache: created 0700,
// refused when another user owns it.
core::Result<std::filesystem::path> runtime_dir();

// The same folder's path, neither created nor checked.
std::filesystem::path runtime_dir_path();

}  // namespace corvanta::platform

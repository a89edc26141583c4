// The customization packs on disk: every direct sub-folder of the user's root and of the built-in
// root, read into one list sorted by folder name; a user's folder hides a built-in one of its name.
#pragma once

#include <filesystem>
#include <vector>

#include "core/customize/pack.hpp"

namespace corvanta::host {

using CustomizePack = core::CustomizePack;

// Never fails: a root that cannot be listed gives nothing, a broken manifest a pack with its error.
// Touches no shared state, so any thread may scan.
std::vector<CustomizePack> customize_packs_scan(const std::filesystem::path& builtin_root,
                                                const std::filesystem::path& user_root);

}  // namespace corvanta::host

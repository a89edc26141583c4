// Rewriting the stored project paths when a project folder moves.
#pragma once

#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

// The patch that renames `from` (and every path below it) to `to` in the keys that hold project
// paths: root; the arrays pinned, hidden, recents, recentRoots, openProjects, createdProjects
// (the first of two entries that become equal is kept, in its place); the maps projectStartup,
// studioLinks, studioDisplays (the later value wins); each workspace's root, lastProject and its
// tiles' path, doc and worktree. Holds only the keys that change; empty when either path is.
Json settings_move_patch(const Json& settings, std::string_view from, std::string_view to);

}  // namespace corvanta::core

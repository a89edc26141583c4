// Worktree and branch commands of a repository.
#pragma once

#include "app/application.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanta::app {

void worktree_commands_add(Router& router, Application& app);

// The reply of worktree_branches_read for `repo`; only a missing or non-text `repo` rejects.
core::Result<core::Json> worktree_branches(const core::Json& args);

}  // namespace corvanta::app

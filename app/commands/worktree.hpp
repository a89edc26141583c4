// Worktree and branch commands of a repository.
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::app {

void worktree_commands_add(Router& router, Application& app);

// The reply of worktree_list_read for `repo`; only a missing or non-text `repo` rejects.
core::Result<core::Json> worktree_list(const core::Json& args);

// The reply of worktree_branches_read for `repo`; only a missing or non-text `repo` rejects.
core::Result<core::Json> worktree_branches(const core::Json& args);

// The reply of worktree_add_run, with `worktreeRoot` read from the settings copy; only a missing or
// wrongly typed argument rejects.
core::Result<core::Json> worktree_add(const core::Json& args, const core::Json& settings);

}  // namespace corvanta::app

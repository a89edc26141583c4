// Worktree and branch commands of a repository.
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/child_waiter.hpp"

namespace corvanta::app {

void worktree_commands_add(Router& router, Application& app);

// The reply of worktree_list_read for `repo`; only a missing or non-text `repo` rejects.
boost::asio::awaitable<core::Result<core::Json>> worktree_list(host::ChildWaiter& children, core::Json args);

// The reply of worktree_branches_read for `repo`; only a missing or non-text `repo` rejects.
boost::asio::awaitable<core::Result<core::Json>> worktree_branches(host::ChildWaiter& children, core::Json args);

// The reply of worktree_add_run, with `worktreeRoot` read from the settings copy; only a missing or
// wrongly typed argument rejects.
boost::asio::awaitable<core::Result<core::Json>> worktree_add(host::ChildWaiter& children, core::Json args,
                                                              core::Json settings);

// The reply of worktree_remove_run; only a missing or wrongly typed argument rejects (a `force`
// that is not a bool among them).
boost::asio::awaitable<core::Result<core::Json>> worktree_remove(host::ChildWaiter& children, core::Json args);

}  // namespace corvanta::app

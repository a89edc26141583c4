// Deleting a project folder in two calls: the first only says what would be lost (uncommitted
// files, commits on no remote); the forced one puts the folder in the Trash, never further.
#pragma once

#include <chrono>
#include <string>

#include "core/base/json.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/child_waiter.hpp"

namespace corvanta::host {

inline constexpr std::chrono::seconds k_delete_probe_limit{30};

struct DeleteOutcome {
    core::Json reply;     // the whole reply, or the deleted reply still without `settings`
    std::string deleted;  // set only when the folder went to the Trash
};

// {ok: false, reason: "confirm", path, name, git} unless `force`; then the deleted reply or
// "write". The checks' failures ("no-root", "missing", "is-root", "outside") come first in both.
boost::asio::awaitable<DeleteOutcome> project_delete_run(ChildWaiter& children, BlockingRun blocking, std::string root,
                                                         std::string path, bool force);

}  // namespace corvanta::host

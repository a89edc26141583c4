// Moving or renaming a project folder inside the workspace root: the checks, one rename that
// never replaces anything, a verified copy when the destination is on another file system, and
// git's worktree repair afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/child_waiter.hpp"

namespace corvanta::host {

inline constexpr int k_move_tries = 6;
inline constexpr std::chrono::milliseconds k_move_retry_wait{120};
inline constexpr std::chrono::seconds k_move_repair_limit{30};

struct MoveRequest {
    std::string root;    // a root request_root accepted
    std::string path;    // trimmed
    std::string parent;  // trimmed; empty keeps the folder where it is
    std::string name;    // trimmed; empty keeps its name
};

struct MoveOutcome {
    core::Json reply;  // the whole reply, or the moved reply still without `settings`
    std::string from;  // set only when the folder moved
    std::string to;
};

// Copies `from` to `to` on another file system, checks every entry of the copy against the
// original, then puts the original in the Trash. On any failure only the copy is removed, and
// the sentence says why. Blocks: run it on the blocking pool.
core::Result<void> folder_move_across(const std::filesystem::path& from, const std::filesystem::path& to);

// The move's reply: "moved", nothing to do, or a failure ("no-root", "missing", "is-root",
// "outside", "no-parent", "name", "into-itself", "exists", "busy", "write").
boost::asio::awaitable<MoveOutcome> project_move_run(ChildWaiter& children, BlockingRun blocking, MoveRequest request);

}  // namespace corvanta::host

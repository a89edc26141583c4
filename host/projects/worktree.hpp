// Worktree and branch work on a repository folder: the repository check, the failure reply, the
// worktree and branch lists read through git, the branch name check, and adding a worktree. Each
// git is awaited on the child waiter, so no thread waits for it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/child_waiter.hpp"

namespace corvanta::host {

inline constexpr std::chrono::seconds k_worktree_read_limit{15};
inline constexpr std::chrono::seconds k_worktree_change_limit{180};

// {ok: false, reason, error}
core::Json worktree_fail(std::string_view reason, std::string_view sentence);

// Nothing when `repo` names an existing folder (links followed); else the "no-repo" reply
// "{repo} is not a folder", with the text as given.
std::optional<core::Json> worktree_repo_check(const std::string& repo);

// {ok: true, repo, main, worktrees}: every record with `exists` after its own members; or the
// "no-repo" or "git" failure reply.
boost::asio::awaitable<core::Json> worktree_list_read(ChildWaiter& children, const std::string& repo);

// {ok: true, local, remote, remoteOnly}, or the "no-repo" or "git" failure reply.
boost::asio::awaitable<core::Json> worktree_branches_read(ChildWaiter& children, const std::string& repo);

// Nothing when git takes `branch` as a branch name exactly as written; else the "bad-branch"
// reply, or the "git" reply when git itself could not be asked. A name that starts with "-" is
// refused before git sees it, so that it can never be read as an option.
boost::asio::awaitable<std::optional<core::Json>> worktree_branch_check(ChildWaiter& children, const std::string& repo,
                                                                        const std::string& branch);

struct WorktreeAddRequest {
    std::string repo;
    std::string branch;
    std::optional<std::string> base;  // the start point of a new branch
    std::optional<std::string> path;  // the new worktree's folder; blank means the default one
    std::string root;                 // the worktreeRoot setting
};

// {ok: true, path, branch, created, tracking}, or a failure reply: "no-branch", "no-repo",
// "bad-branch", "git", "checked-out" (with path and isMain), "branch-exists" or "exists".
boost::asio::awaitable<core::Json> worktree_add_run(ChildWaiter& children, WorktreeAddRequest request);

// {ok: true, path, branch} of the removed worktree; or "no-repo", "git", "unknown", "main" (even
// forced) or, unless forced, "dirty" with files, path and branch. git is given the listed path.
boost::asio::awaitable<core::Json> worktree_remove_run(ChildWaiter& children, std::string repo, std::string path,
                                                       bool force);

}  // namespace corvanta::host

// Worktree and branch work on a repository folder: the repository check, the failure reply, and
// the branch list read through git.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace corvanta::host {

inline constexpr std::chrono::seconds k_worktree_read_limit{15};

// {ok: false, reason, error}
core::Json worktree_fail(std::string_view reason, std::string_view sentence);

// Nothing when `repo` names an existing folder (links followed); else the "no-repo" reply
// "{repo} is not a folder", with the text as given.
std::optional<core::Json> worktree_repo_check(const std::string& repo);

// {ok: true, local, remote, remoteOnly}, or the "no-repo" or "git" failure reply.
core::Json worktree_branches_read(const std::string& repo);

}  // namespace corvanta::host

// Replies of the worktree commands; every git call goes through git_run.
#include "host/worktree.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/worktree.hpp"
#include "host/git_run.hpp"

namespace corvanta::host {

// Builds the JSON replies for reading branches. The folder is checked before git runs in it, and
// the failure of either step comes back as a reply with ok false and a reason, so the caller
// handles one kind of value.
core::Json worktree_fail(std::string_view reason, std::string_view sentence) {
    core::Json reply = core::Json::object();
    reply["ok"] = false;
    reply["reason"] = reason;
    reply["error"] = sentence;
    return reply;
}

std::optional<core::Json> worktree_repo_check(const std::string& repo) {
    std::error_code error;
    // The error_code overload keeps a path that cannot be examined from throwing; it counts as no
    // folder, as an empty text does.
    if (!repo.empty() && std::filesystem::is_directory(repo, error))
        return std::nullopt;
    return worktree_fail("no-repo", fmt::format("{} is not a folder", repo));
}

core::Json worktree_branches_read(const std::string& repo) {
    if (auto refused = worktree_repo_check(repo))
        return *refused;
    auto listed = git_run(repo,
                          {"for-each-ref", "--format=%(refname)\t%(objectname:short)\t%(upstream:short)",
                           "refs/heads", "refs/remotes"},
                          k_worktree_read_limit);
    if (!listed)
        return worktree_fail("git", listed.error());
    return core::branch_list_json(core::worktree_branches_parse(*listed));
}

}  // namespace corvanta::host

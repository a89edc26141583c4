// Replies of the worktree commands; every git call goes through git_run, with "--" before the
// folders and names that come from the page.
#include "host/projects/worktree.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/projects/paths.hpp"
#include "core/projects/worktree.hpp"
#include "host/projects/git_run.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

namespace {

core::Result<std::vector<core::WorktreeRecord>> worktrees_listed(const std::string& repo) {
    auto listed = git_run(repo, {"worktree", "list", "--porcelain"}, k_worktree_read_limit);
    if (!listed)
        return core::fail(listed.error());
    return core::worktree_list_parse(*listed);
}

bool folder_exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(fs::path(path), error);
}

// git_run words the cases where git itself did not answer this way; anything else is git's refusal.
bool git_unreachable(const std::string& error) {
    return error.starts_with("git could not be run") || error == "git did not answer in time";
}

// Whether an existing target may take the new worktree: an empty folder may, anything else not.
bool target_usable(const fs::path& target) {
    std::error_code error;
    fs::directory_iterator listing(target, error);
    if (error)
        return false;
    return listing == fs::directory_iterator();
}

}  // namespace

core::Json worktree_fail(std::string_view reason, std::string_view sentence) {
    core::Json reply = core::Json::object();
    reply["ok"] = false;
    reply["reason"] = reason;
    reply["error"] = sentence;
    return reply;
}

std::optional<core::Json> worktree_repo_check(const std::string& repo) {
    if (folder_exists(repo))
        return std::nullopt;
    return worktree_fail("no-repo", fmt::format("{} is not a folder", repo));
}

core::Json worktree_list_read(const std::string& repo) {
    if (auto refused = worktree_repo_check(repo))
        return *refused;
    auto records = worktrees_listed(repo);
    if (!records)
        return worktree_fail("git", records.error());
    core::Json worktrees = core::Json::array();
    std::string main;
    for (const auto& record : *records) {
        if (record.is_main && main.empty())
            main = record.path;
        core::Json entry = core::worktree_record_json(record);
        entry["exists"] = folder_exists(record.path);
        worktrees.push_back(std::move(entry));
    }
    core::Json answer = core::Json::object();
    answer["ok"] = true;
    answer["repo"] = repo;
    answer["main"] = main;
    answer["worktrees"] = std::move(worktrees);
    return answer;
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

std::optional<core::Json> worktree_branch_check(const std::string& repo, const std::string& branch) {
    const core::Json refused = worktree_fail("bad-branch", fmt::format("{} is not a name git allows for a branch", branch));
    if (branch.empty() || branch.starts_with('-'))
        return refused;
    // check-ref-format takes no "--"; the leading "-" refused above is what would make it an option.
    auto checked = git_run(repo, {"check-ref-format", "--branch", branch}, k_worktree_read_limit);
    if (!checked)
        return git_unreachable(checked.error()) ? worktree_fail("git", checked.error()) : refused;
    // "@{-1}" and its kind pass the check by naming some other branch; only the name itself counts.
    if (core::unicode_trim(*checked) != branch)
        return refused;
    return std::nullopt;
}

core::Json worktree_add_run(const WorktreeAddRequest& request) {
    const std::string branch(core::unicode_trim(request.branch));
    if (branch.empty())
        return worktree_fail("no-branch", "a worktree needs a branch name");
    if (auto refused = worktree_repo_check(request.repo))
        return *refused;
    if (auto refused = worktree_branch_check(request.repo, branch))
        return *refused;

    auto records = worktrees_listed(request.repo);
    if (!records)
        return worktree_fail("git", records.error());
    for (const auto& record : *records) {
        if (record.branch != branch)
            continue;
        core::Json reply = worktree_fail("checked-out", fmt::format("{} is already checked out at {}", branch, record.path));
        reply["path"] = record.path;
        reply["isMain"] = record.is_main;
        return reply;
    }

    core::Json branches = worktree_branches_read(request.repo);
    if (branches.value("ok", false) != true)
        return branches;
    bool local = false;
    for (const auto& entry : branches["local"])
        local = local || entry["name"] == branch;
    std::optional<std::string> tracking;
    for (const auto& entry : branches["remoteOnly"]) {
        if (entry["branch"] == branch) {
            tracking = entry["tracking"].get<std::string>();
            break;
        }
    }
    std::optional<std::string> base;
    if (request.base)
        base = std::string(core::unicode_trim(*request.base));
    if (local && base)
        return worktree_fail("branch-exists",
                             fmt::format("there is already a branch called {} — open that instead of making a new one", branch));
    if (!local && !base && !tracking)
        return worktree_fail("no-branch",
                             fmt::format("there is no branch called {} — say what to branch it from to make one", branch));

    std::string target;
    if (request.path && !core::unicode_trim(*request.path).empty())
        target = core::path_norm(core::unicode_trim(*request.path));
    else
        target = core::worktree_default_path(request.repo, branch, request.root);
    std::error_code error;
    if (fs::exists(fs::symlink_status(fs::path(target), error)) && !target_usable(fs::path(target)))
        return worktree_fail("exists",
                             fmt::format("{} already exists and is not empty — move it, or choose another folder", target));

    std::vector<std::string> arguments;
    bool created = true;
    core::Json tracked = nullptr;
    if (base) {
        arguments = {"worktree", "add", "-b", branch, "--", target, *base};
    } else if (tracking) {
        arguments = {"worktree", "add", "--track", "-b", branch, "--", target, *tracking};
        tracked = *tracking;
    } else {
        arguments = {"worktree", "add", "--", target, branch};
        created = false;
    }
    if (auto added = git_run(request.repo, arguments, k_worktree_change_limit); !added)
        return worktree_fail("git", added.error());

    std::string path = target;
    if (auto again = worktrees_listed(request.repo)) {
        for (const auto& record : *again) {
            if (record.branch == branch) {
                path = record.path;
                break;
            }
        }
    }
    core::Json answer = core::Json::object();
    answer["ok"] = true;
    answer["path"] = path;
    answer["branch"] = branch;
    answer["created"] = created;
    answer["tracking"] = std::move(tracked);
    return answer;
}

}  // namespace corvanta::host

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

// The three arguments of this call are fixed, so nothing from the page reaches git's command line
// here. As the parameters are references held by a coroutine, the caller must keep `repo` alive
// until the await ends.
boost::asio::awaitable<core::Result<std::vector<core::WorktreeRecord>>> worktrees_listed(ChildWaiter& children,
                                                                                          const std::string& repo) {
    // Arguments are named before each co_await: g++ 12 cannot keep a braced list across one.
    const std::vector<std::string> arguments{"worktree", "list", "--porcelain"};
    auto listed = co_await git_run(children, repo, arguments, k_worktree_read_limit);
    if (!listed)
        co_return core::fail(listed.error());
    co_return core::worktree_list_parse(*listed);
}

// The error_code overload turns a failed lookup, such as a folder that may not be searched, into
// false instead of an exception. Links are followed, so a link to a folder counts.
bool folder_exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(fs::path(path), error);
}

// git_run words the cases where git itself did not answer this way; anything else is git's refusal.
bool git_unreachable(const std::string& error) {
    // This matches git_run's wording by text. If those sentences change there,
    // worktree_branch_check would answer "bad-branch" when git never ran, so both places must
    // change together.
    return error.starts_with("git could not be run") || error == "git did not answer in time";
}

// Whether an existing target may take the new worktree: an empty folder may, anything else not.
bool target_usable(const fs::path& target) {
    std::error_code error;
    // Opening the listing also settles what the target is: a plain file, a dangling link or an
    // unreadable folder sets `error` and is refused, while a link to an empty folder passes.
    fs::directory_iterator listing(target, error);
    if (error)
        return false;
    // A fresh iterator equal to the end iterator means there is no first entry; "." and ".." are
    // skipped by the iterator, hidden files are not.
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

boost::asio::awaitable<core::Json> worktree_list_read(ChildWaiter& children, const std::string& repo) {
    if (auto refused = worktree_repo_check(repo))
        co_return *refused;
    auto records = co_await worktrees_listed(children, repo);
    if (!records)
        co_return worktree_fail("git", records.error());
    core::Json worktrees = core::Json::array();
    std::string main;
    for (const auto& record : *records) {
        // Only the first main record with a path is taken; with none, the reply carries an empty
        // `main`.
        if (record.is_main && main.empty())
            main = record.path;
        core::Json entry = core::worktree_record_json(record);
        // Looked up on disk now, because git goes on listing a worktree whose folder was deleted
        // by hand. Such an entry is sent with `exists` false rather than left out.
        entry["exists"] = folder_exists(record.path);
        worktrees.push_back(std::move(entry));
    }
    core::Json answer = core::Json::object();
    answer["ok"] = true;
    answer["repo"] = repo;
    answer["main"] = main;
    answer["worktrees"] = std::move(worktrees);
    co_return answer;
}

boost::asio::awaitable<core::Json> worktree_branches_read(ChildWaiter& children, const std::string& repo) {
    if (auto refused = worktree_repo_check(repo))
        co_return *refused;
    // One line per ref, its three fields split by tabs, which git does not allow in ref names. The
    // full refname keeps a local "origin/x" apart from the remote one, and a branch without an
    // upstream leaves the last field empty. worktree_branches_parse depends on this layout.
    const std::vector<std::string> arguments{
        "for-each-ref", "--format=%(refname)\t%(objectname:short)\t%(upstream:short)", "refs/heads", "refs/remotes"};
    auto listed = co_await git_run(children, repo, arguments, k_worktree_read_limit);
    if (!listed)
        co_return worktree_fail("git", listed.error());
    co_return core::branch_list_json(core::worktree_branches_parse(*listed));
}

boost::asio::awaitable<std::optional<core::Json>> worktree_branch_check(ChildWaiter& children, const std::string& repo,
                                                                        const std::string& branch) {
    const core::Json refused = worktree_fail("bad-branch", fmt::format("{} is not a name git allows for a branch", branch));
    if (branch.empty() || branch.starts_with('-'))
        co_return refused;
    // check-ref-format takes no "--"; the leading "-" refused above is what would make it an option.
    const std::vector<std::string> arguments{"check-ref-format", "--branch", branch};
    // Runs inside the repository because "@{-1}" is resolved from that repository's own checkout
    // history. On success git prints the resulting name and a newline, hence the trim before the
    // comparison.
    auto checked = co_await git_run(children, repo, arguments, k_worktree_read_limit);
    if (!checked)
        co_return git_unreachable(checked.error()) ? worktree_fail("git", checked.error()) : refused;
    // "@{-1}" and its kind pass the check by naming some other branch; only the name itself counts.
    if (core::unicode_trim(*checked) != branch)
        co_return refused;
    co_return std::nullopt;
}

// The request is taken by value so that its strings live in the coroutine's frame across every
// await below.
boost::asio::awaitable<core::Json> worktree_add_run(ChildWaiter& children, WorktreeAddRequest request) {
    const std::string branch(core::unicode_trim(request.branch));
    if (branch.empty())
        co_return worktree_fail("no-branch", "a worktree needs a branch name");
    if (auto refused = worktree_repo_check(request.repo))
        co_return *refused;
    // Comes before the lookups, since they compare names as plain text: a shorthand such as
    // "@{-1}" would match no record and slip past the "checked-out" test.
    if (auto refused = co_await worktree_branch_check(children, request.repo, branch))
        co_return *refused;

    auto records = co_await worktrees_listed(children, request.repo);
    if (!records)
        co_return worktree_fail("git", records.error());
    // git refuses to check out one branch in two worktrees. Finding it here lets the reply say
    // where the branch already is, so `path` and `isMain` are added to the usual failure members.
    for (const auto& record : *records) {
        if (record.branch != branch)
            continue;
        core::Json reply = worktree_fail("checked-out", fmt::format("{} is already checked out at {}", branch, record.path));
        reply["path"] = record.path;
        reply["isMain"] = record.is_main;
        co_return reply;
    }

    core::Json branches = co_await worktree_branches_read(children, request.repo);
    // A failure reply from the branch read is passed on unchanged, with its own reason.
    if (branches.value("ok", false) != true)
        co_return branches;
    bool local = false;
    for (const auto& entry : branches["local"])
        local = local || entry["name"] == branch;
    std::optional<std::string> tracking;
    // The first match wins, so when two remotes both carry the branch, the order of `remoteOnly`
    // decides which one is tracked.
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
        co_return worktree_fail("branch-exists",
                             fmt::format("there is already a branch called {} — open that instead of making a new one", branch));
    // Without a local branch something must supply the start point. A "topic" found only as
    // "origin/topic" passes with no base; a "topic" found nowhere needs one.
    if (!local && !base && !tracking)
        co_return worktree_fail("no-branch",
                             fmt::format("there is no branch called {} — say what to branch it from to make one", branch));

    std::string target;
    if (request.path && !core::unicode_trim(*request.path).empty())
        target = core::path_norm(core::unicode_trim(*request.path));
    else
        target = core::worktree_default_path(request.repo, branch, request.root);
    std::error_code error;
    // symlink_status does not follow the last link, so a dangling link counts as existing and is
    // then refused by target_usable. A target that does not exist yet skips that test.
    if (fs::exists(fs::symlink_status(fs::path(target), error)) && !target_usable(fs::path(target)))
        co_return worktree_fail("exists",
                             fmt::format("{} already exists and is not empty — move it, or choose another folder", target));

    std::vector<std::string> arguments;
    bool created = true;
    core::Json tracked = nullptr;
    // An explicit base wins over a remote branch of the same name, and the new branch is then
    // reported with `tracking` null. The last case is reached only with a local branch, as the
    // checks above returned for every other one.
    if (base) {
        arguments = {"worktree", "add", "-b", branch, "--", target, *base};
    } else if (tracking) {
        arguments = {"worktree", "add", "--track", "-b", branch, "--", target, *tracking};
        tracked = *tracking;
    } else {
        arguments = {"worktree", "add", "--", target, branch};
        created = false;
    }
    if (auto added = co_await git_run(children, request.repo, arguments, k_worktree_change_limit); !added)
        co_return worktree_fail("git", added.error());

    std::string path = target;
    // Read again to report the path as git lists it, which can differ from `target`, for example
    // where a link was resolved. The worktree exists by now, so a failed read is no failure:
    // `target` is reported instead.
    if (auto again = co_await worktrees_listed(children, request.repo)) {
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
    co_return answer;
}

boost::asio::awaitable<core::Json> worktree_remove_run(ChildWaiter& children, std::string repo, std::string path,
                                                       bool force) {
    if (auto refused = worktree_repo_check(repo))
        co_return *refused;
    auto records = co_await worktrees_listed(children, repo);
    if (!records)
        co_return worktree_fail("git", records.error());
    const core::WorktreeRecord* found = nullptr;
    for (const auto& record : *records) {
        // The page's path only selects a record. A folder that git does not list for this
        // repository ends as "unknown" and never reaches the remove command.
        if (core::path_eq(record.path, path)) {
            found = &record;
            break;
        }
    }
    if (!found)
        co_return worktree_fail("unknown", fmt::format("{} is not a worktree of this repository", path));
    const core::WorktreeRecord record = *found;
    if (record.is_main)
        co_return worktree_fail(
            "main", fmt::format("{} is the main checkout, not a worktree — it is where the others come from", record.path));

    // Skipped when the folder is gone, since status would have no folder to run in.
    if (!force && folder_exists(record.path)) {
        // "--untracked-files=all" names each new file; by default a new folder of five files would
        // be one line and count as one.
        const std::vector<std::string> status{"status", "--porcelain=v1", "--untracked-files=all"};
        auto listed = co_await git_run(children, record.path, status, k_worktree_read_limit);
        // A failed status does not stop the removal: without "--force" git itself refuses a
        // worktree with modified or untracked files, and that comes back as the "git" reply.
        if (listed) {
            std::size_t files = 0;
            for (std::string_view rest = *listed; !rest.empty();) {
                const std::size_t end = rest.find('\n');
                std::string_view line = rest.substr(0, end);
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
                if (line.ends_with('\r'))
                    line.remove_suffix(1);
                files += core::unicode_trim(line).empty() ? 0 : 1;
            }
            if (files > 0) {
                core::Json reply = core::Json::object();
                reply["ok"] = false;
                reply["reason"] = "dirty";
                reply["files"] = files;
                reply["path"] = record.path;
                reply["branch"] = record.branch;
                reply["error"] = fmt::format("{} has {} uncommitted file{} in it", record.path, files, files == 1 ? "" : "s");
                co_return reply;
            }
        }
    }

    std::vector<std::string> remove{"worktree", "remove"};
    // Has to be added before the "--", after which git would read it as a path.
    if (force)
        remove.push_back("--force");
    remove.push_back("--");
    remove.push_back(record.path);
    if (auto removed = co_await git_run(children, repo, remove, k_worktree_change_limit); !removed)
        co_return worktree_fail("git", removed.error());
    core::Json answer = core::Json::object();
    answer["ok"] = true;
    answer["path"] = record.path;
    answer["branch"] = record.branch;
    co_return answer;
}

}  // namespace corvanta::host

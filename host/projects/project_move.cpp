// The rename is retried on a timer while something holds the folder, so no thread waits; the
// copy across file systems runs on the blocking pool and the original goes only once the copy is
// proven whole.
#include "host/projects/project_move.hpp"

#include <cerrno>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/projects/names.hpp"
#include "core/projects/paths.hpp"
#include "host/projects/git_run.hpp"
#include "host/projects/projects.hpp"
#include "host/projects/tree_copy.hpp"
#include "platform/base/error_text.hpp"
#include "platform/files/rename.hpp"
#include "platform/trash/trash.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;
using core::Json;

namespace {

// These codes are taken as possibly temporary: project_move_run tries the rename again on them,
// and answers "busy" if the last try still ends with one. Other codes end the retries at once.
bool held_by_someone(int code) { return code == EACCES || code == EPERM || code == EBUSY; }

// Looks at the entry itself, so a link that leads nowhere still counts as something. A status that
// cannot be read counts too, because only a definite not_found gives false.
bool anything_at(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

Json exists_reply(const std::string& target, const std::string& name, const fs::path& parent) {
    return Json{{"ok", false},
                {"reason", "exists"},
                {"path", target},
                {"error", fmt::format("there is already something called {} in {}", name,
                                      core::path_name_text(path_text(parent)))}};
}

Json fail(const char* reason, std::string error) {
    return Json{{"ok", false}, {"reason", reason}, {"error", std::move(error)}};
}

}  // namespace

core::Result<void> folder_move_across(const fs::path& from, const fs::path& to) {
    // Asked before anything is written, so a tree holding a pipe or socket is refused without
    // first copying the rest of it.
    if (auto odd = tree_uncopyable(from))
        return core::fail(path_text(*odd) + " is a pipe, socket or device, which cannot be copied to another file system");
    bool created = false;
    core::Result<void> moved = tree_copy(from, to, created);
    if (moved) {
        tree_copy_seam_run(to);
        moved = tree_verify(from, to);
    }
    // The original is touched only after tree_verify has passed. If the Trash refuses it, the move
    // becomes a failure, so the copy is removed below and the original stays the one folder.
    if (moved) {
        if (auto trashed = platform::trash_put(from); !trashed)
            moved = core::fail("the original could not be put in the Trash: " + trashed.error());
    }
    // `created` stays false when tree_copy could not make the destination, for example because
    // another program made it first. Removing it then would delete a folder this call does not
    // own.
    if (!moved && created)
        tree_remove(to);
    return moved;
}

// Each check leaves early with a finished reply. Past the checks come the rename, the copy if the
// rename reports EXDEV, and the git repair; `from` and `to` of the outcome are filled only at the
// very end.
boost::asio::awaitable<MoveOutcome> project_move_run(ChildWaiter& children, BlockingRun blocking, MoveRequest request) {
    auto checked = project_path_check(request.root, request.path);
    if (auto* failure = std::get_if<Json>(&checked))
        co_return MoveOutcome{std::move(*failure)};
    const fs::path source = std::get<fs::path>(checked);

    fs::path parent;
    if (!request.parent.empty()) {
        auto target = project_target_check(request.root, request.parent);
        if (auto* failure = std::get_if<Json>(&target))
            co_return MoveOutcome{std::move(*failure)};
        parent = std::get<fs::path>(target);
    } else if (source.has_parent_path() && source.parent_path() != source) {
        // Needs no project_target_check: project_path_check put the source strictly inside the
        // root, so its parent is the root or a folder below it.
        parent = source.parent_path();
    } else {
        co_return MoveOutcome{fail("no-parent", path_text(source) + " has nowhere above it")};
    }

    std::string name;
    if (!request.name.empty()) {
        auto named = core::project_name_validate(request.name);
        if (auto* problem = std::get_if<core::NameProblem>(&named))
            co_return MoveOutcome{
                Json{{"ok", false}, {"reason", "name"}, {"code", problem->code}, {"error", problem->error}}};
        name = std::get<std::string>(named);
    } else {
        // The present name is kept without project_name_validate, so a folder whose name those
        // rules would refuse can still be moved.
        name = core::path_name_text(path_text(source));
    }

    const fs::path destination = parent / name;
    const std::string from = path_text(source);
    const std::string to = path_text(destination);
    // Compares exact text, so asking for the place the folder already has succeeds with `moved`
    // false and touches nothing on disk.
    if (from == to)
        co_return MoveOutcome{Json{{"ok", true}, {"path", from}, {"from", from}, {"moved", false}, {"settings", Json::object()}}};
    // Moving /w/a under /w/a/b would give /w/a/b/a, which lies inside the folder being moved.
    if (core::path_inside(from, to))
        co_return MoveOutcome{fail("into-itself", name + " cannot be moved inside itself")};
    // A destination that path_eq holds equal to the source is let through although the texts
    // differ, since what stands there is then the project itself.
    if (anything_at(destination) && !core::path_eq(from, to))
        co_return MoveOutcome{exists_reply(to, name, parent)};

    const std::string present = core::path_name_text(from);
    int code = 0;
    // Six tries have five pauses of 120 ms between them, so a folder that stays held is given up
    // after about 600 ms of waiting.
    for (int attempt = 0; attempt < k_move_tries; ++attempt) {
        if (attempt > 0) {
            boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, k_move_retry_wait);
            co_await pause.async_wait(boost::asio::use_awaitable);
        }
        code = platform::rename_noreplace(source, destination);
        if (code == 0 || !held_by_someone(code))
            break;
    }
    if (code == EXDEV) {
        // Owns copies of both paths because it runs on the blocking pool, away from this
        // coroutine's own variables.
        auto copy = [source, destination]() -> core::Result<bool> {
            if (auto moved = folder_move_across(source, destination); !moved)
                return core::fail(moved.error());
            return true;
        };
        // Named before the co_await: g++ 12 may destroy a temporary inside one twice.
        auto copying = blocking_await<bool>(std::move(blocking), std::move(copy));
        auto across = co_await std::move(copying);
        if (!across)
            co_return MoveOutcome{fail("write", fmt::format("{} could not be moved: {}", present, across.error()))};
        // Clears EXDEV: the copy has done the rename's work, and the checks below would otherwise
        // report a failure.
        code = 0;
    }
    // Something can appear at the destination after the anything_at check. The rename refuses to
    // replace it, and the reply is the same as for the early check.
    if (code == EEXIST || code == ENOTEMPTY)
        co_return MoveOutcome{exists_reply(to, name, parent)};
    if (code != 0 && held_by_someone(code))
        co_return MoveOutcome{fail("busy", fmt::format("{} could not be moved — something is using it. Close any terminal, "
                                                       "editor or file manager window open inside it and try again.",
                                                       present))};
    if (code != 0)
        co_return MoveOutcome{fail("write", fmt::format("{} could not be moved: {}", present, platform::os_error_text(code)))};

    Json warnings = Json::array();
    std::error_code git_error;
    // Linked worktrees and their repository refer to each other by absolute path, so a move breaks
    // those references. The repair runs in the new folder, and its failure is only a warning
    // because the move itself stands.
    if (fs::exists(destination / ".git", git_error)) {
        const std::vector<std::string> repair{"worktree", "repair"};
        auto repaired = co_await git_run(children, to, repair, k_move_repair_limit);
        if (!repaired)
            warnings.push_back("git worktree repair failed: " + repaired.error());
    }
    Json reply{{"ok", true}, {"moved", true}, {"from", from}, {"path", to}, {"name", name}, {"warnings", std::move(warnings)}};
    co_return MoveOutcome{std::move(reply), from, to};
}

}  // namespace corvanta::host

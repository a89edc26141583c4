// A git that cannot answer makes the confirm reply say "no repository" rather than fail: the user
// still decides, the folder still goes only to the Trash.
#include "host/projects/project_delete.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/projects/git_status.hpp"
#include "core/projects/paths.hpp"
#include "host/projects/git_run.hpp"
#include "host/projects/projects.hpp"
#include "platform/trash/trash.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;
using core::Json;

namespace {

// Gathers what the confirm reply says about the repository. `folder` is a reference held across
// suspensions, so the caller has to keep the string alive until the probe has ended, as
// project_delete_run does by awaiting it directly.
boost::asio::awaitable<Json> git_probe(ChildWaiter& children, const std::string& folder) {
    std::error_code error;
    // `.git` may be a folder or, in a linked worktree, a file; exists accepts both. A path that
    // cannot be looked at counts as no repository.
    if (!fs::exists(fs::path(folder) / ".git", error))
        co_return core::git_status_not_repo();
    const std::vector<std::string> status{"status", "--porcelain=v1", "--branch", "--untracked-files=all"};
    // The limit applies to each git run separately: two runs of up to 30 seconds can keep the
    // confirm reply waiting for about 60.
    auto listed = co_await git_run(children, folder, status, k_delete_probe_limit);
    if (!listed)
        co_return core::git_status_not_repo();
    Json git = core::git_status_json(core::git_status_parse(*listed));
    // Asks for one commit that a local branch reaches and no remote-tracking branch does. One is
    // enough for a yes or no, so -n 1 stops git from listing them all.
    const std::vector<std::string> unpushed{"rev-list", "-n", "1", "--branches", "--not", "--remotes"};
    auto commits = co_await git_run(children, folder, unpushed, k_delete_probe_limit);
    git["unpushed"] = commits && !core::unicode_trim(*commits).empty();
    co_return git;
}

}  // namespace

boost::asio::awaitable<DeleteOutcome> project_delete_run(ChildWaiter& children, BlockingRun blocking, std::string root,
                                                         std::string path, bool force) {
    // Both calls go through this check, so the forced one does not rely on what an earlier confirm
    // call found.
    auto checked = project_path_check(root, path);
    if (auto* failure = std::get_if<Json>(&checked))
        co_return DeleteOutcome{std::move(*failure)};
    const fs::path folder = std::get<fs::path>(checked);
    const std::string text = path_text(folder);
    const std::string name = core::path_name_text(text);

    if (!force) {
        Json git = co_await git_probe(children, text);
        co_return DeleteOutcome{
            Json{{"ok", false}, {"reason", "confirm"}, {"path", text}, {"name", name}, {"git", std::move(git)}}};
    }

    // There are two levels of failure. A refusal by the Trash comes back as a successful result
    // holding its text, and an empty string means the folder was moved; a failed result is left
    // for the blocking run itself. The folder is captured by copy because the work runs apart from
    // this coroutine.
    auto put = [folder]() -> core::Result<std::string> {
        if (auto trashed = platform::trash_put(folder); !trashed)
            return std::string(trashed.error());
        return std::string();
    };
    // Named before the co_await: g++ 12 may destroy a temporary inside one twice.
    auto putting = blocking_await<std::string>(std::move(blocking), std::move(put));
    auto trashed = co_await std::move(putting);
    if (!trashed)
        co_return DeleteOutcome{Json{{"ok", false}, {"reason", "write"},
                                     {"error", fmt::format("{} could not be deleted: {}", text, trashed.error())}}};
    // Text here is the Trash's own refusal. The reason stays "write" as above, and only the
    // sentence tells the two cases apart.
    if (!trashed->empty())
        co_return DeleteOutcome{
            Json{{"ok", false}, {"reason", "write"},
                 {"error", fmt::format("{} was not deleted — it could not be put in the Trash: {}", text, *trashed)}}};
    co_return DeleteOutcome{Json{{"ok", true}, {"path", text}, {"name", name}}, text};
}

}  // namespace corvanta::host

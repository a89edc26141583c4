// git status runs of one call: started as permits come free, read as they end.
#include "host/projects/git_status.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/base/utf8.hpp"
#include "core/projects/git_status.hpp"
#include "host/log/log.hpp"
#include "host/projects/git_run.hpp"
#include "platform/process/process.hpp"

namespace corvanta::host {

namespace {

constexpr const char* k_target = "corvanta_host::registry";

// A submodule's worktree is read by a git of its own under the submodule's configuration, whose
// filter drivers the guard has not seen; only the commit a submodule is at is looked at here.
const std::vector<std::string> k_status_arguments = {"status", "--porcelain=v1", "--branch", "--untracked-files=all",
                                                      "--ignore-submodules=dirty"};

// An entry of any kind, a dangling link too; an empty path names no folder (it would otherwise
// be this process's own working folder).
bool holds_git_entry(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code error;
    auto status = std::filesystem::symlink_status(std::filesystem::path(path) / ".git", error);
    return !error && std::filesystem::exists(status);
}

core::Json status_of(const core::Result<platform::ProcessEnd>& ended) {
    if (!ended || ended->timed_out)
        return core::git_status_failed();
    std::string out = core::utf8_lossy(ended->out);
    if (out.empty() && ended->exit_code != 0)
        return core::git_status_failed();
    return core::git_status_json(core::git_status_parse(out));
}

struct StatusCall {
    std::mutex lock;
    std::vector<std::optional<core::Json>> answers;
    std::size_t left = 0;
    GitStatusDone done;
};

// Every answer is in once `left` reaches zero; the last to arrive hands them on.
void answer_one(const std::shared_ptr<StatusCall>& call, std::size_t index, core::Json answer) {
    bool last = false;
    {
        std::lock_guard guard(call->lock);
        call->answers[index] = std::move(answer);
        last = --call->left == 0;
    }
    if (last)
        call->done(std::move(call->answers));
}

}  // namespace

void git_status_start(ChildWaiter& children, PermitQueue& permits, const std::vector<std::string>& paths,
                      GitStatusDone done, std::chrono::nanoseconds limit) {
    auto call = std::make_shared<StatusCall>();
    call->answers.resize(paths.size());
    call->done = std::move(done);
    std::vector<std::size_t> queued;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (holds_git_entry(paths[index]))
            queued.push_back(index);
        else
            call->answers[index] = core::git_status_not_repo();
    }
    if (queued.empty()) {
        call->done(std::move(call->answers));
        return;
    }
    call->left = queued.size();
    for (std::size_t index : queued) {
        const std::string path = paths[index];
        permits.acquire([&children, &permits, call, index, path, limit] {
            git_start(children, path, k_status_arguments, limit,
                      [&permits, call, index, path](core::Result<platform::ProcessEnd> ended) {
                          permits.release();
                          if (!ended)
                              log_warn(k_target, "git status in {} failed: {}", core::utf8_lossy(path), ended.error());
                          answer_one(call, index, status_of(ended));
                      });
        });
    }
}

}  // namespace corvanta::host

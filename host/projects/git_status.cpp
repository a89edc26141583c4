// git status runs of one call: started as permits come free, read as they end.
#include "host/projects/git_status.hpp"

#include <filesystem>
#include <map>

#include "core/base/utf8.hpp"
#include "core/projects/git_status.hpp"
#include "host/log/log.hpp"
#include "host/projects/git_run.hpp"
#include "platform/process/process.hpp"

namespace corvanta::host {

namespace {

constexpr const char* k_target = "corvanta_host::registry";

const std::vector<std::string> k_status_arguments = {"status", "--porcelain=v1", "--branch",
                                                      "--untracked-files=all"};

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

// Permits of running children go back even when the call unwinds; declared before the driver, so
// that its children are killed first.
struct HeldPermits {
    PermitPool& pool;
    std::size_t count = 0;
    ~HeldPermits() {
        for (; count > 0; --count)
            pool.release();
    }
    void give_back() {
        --count;
        pool.release();
    }
};

}  // namespace

std::vector<std::optional<core::Json>> git_status_tasks(const std::vector<std::string>& paths, PermitPool& permits,
                                                        std::chrono::nanoseconds limit) {
    std::vector<std::optional<core::Json>> answers(paths.size());
    std::vector<std::size_t> queued;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (holds_git_entry(paths[index]))
            queued.push_back(index);
        else
            answers[index] = core::git_status_not_repo();
    }
    if (queued.empty())
        return answers;

    HeldPermits held{permits};
    platform::ProcessDriver driver;
    // Watching before the first try: a release between a failed try and the wait still wakes it.
    auto watch = permits.watch([&driver] { driver.wake(); });
    std::map<platform::ProcessDriver::Key, std::size_t> running;  // child → index of its path
    std::size_t next = 0;
    while (next < queued.size() || !running.empty()) {
        while (next < queued.size() && permits.try_acquire()) {
            ++held.count;
            const std::size_t index = queued[next++];
            auto started = driver.start(git_spawn(paths[index], k_status_arguments), limit);
            if (started) {
                running.emplace(*started, index);
                continue;
            }
            held.give_back();
            log_warn(k_target, "git status in {} could not start: {}", core::utf8_lossy(paths[index]), started.error());
            answers[index] = core::git_status_failed();
        }
        if (running.empty() && next == queued.size())
            break;
        for (auto& [key, ended] : driver.wait()) {
            auto found = running.find(key);
            if (found == running.end())
                continue;
            const std::size_t index = found->second;
            running.erase(found);
            held.give_back();
            if (!ended)
                log_warn(k_target, "git status in {} failed: {}", core::utf8_lossy(paths[index]), ended.error());
            answers[index] = status_of(ended);
        }
    }
    return answers;
}

core::Json git_status_task(const std::string& path, PermitPool& permits, std::chrono::nanoseconds limit) {
    auto answers = git_status_tasks({path}, permits, limit);
    return answers.front().value_or(core::git_status_failed());
}

}  // namespace corvanta::host

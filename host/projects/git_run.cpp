// git_run over the platform's process runner: the filter read, then the guarded command.
#include "host/projects/git_run.hpp"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <variant>

#include "core/base/utf8.hpp"
#include "core/projects/git_guard.hpp"
#include "core/projects/git_status.hpp"
#include "host/base/callback_await.hpp"
#include "platform/base/error_text.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::host {

namespace {

using Clock = std::chrono::steady_clock;
using Ended = core::Result<platform::ProcessEnd>;

core::Result<platform::ProcessSpawn> git_spawn(const std::string& folder, std::vector<std::string> guard,
                                               const std::vector<std::string>& arguments) {
    auto program = git_program();
    if (!program)
        return core::fail(platform::os_error_text(ENOENT));
    platform::ProcessSpawn spawn;
    spawn.program = std::move(*program);
    spawn.args = std::move(guard);
    spawn.args.insert(spawn.args.end(), arguments.begin(), arguments.end());
    spawn.cwd = folder;
    return spawn;
}

core::Result<platform::ProcessSpawn> filter_read_spawn(const std::string& folder) {
    // Reading configuration runs no filter, so none needs turning off for it.
    auto guard = core::git_guard_arguments({});
    return git_spawn(folder, std::move(*guard), core::git_filter_query());
}

// The filter read decides what comes next: the guarded command, or the end that answers for it.
std::variant<platform::ProcessSpawn, Ended> after_filter_read(Ended read, const std::string& folder,
                                                              const std::vector<std::string>& arguments) {
    // Exit code 1 is "no such key": nothing to turn off. Any other refusal is git's answer; the
    // command would meet the same broken configuration.
    if (!read || read->timed_out || (read->exit_code != 0 && read->exit_code != 1))
        return read;
    const std::vector<std::string> filters =
        read->exit_code == 0 ? core::git_filter_names(read->out) : std::vector<std::string>();
    auto guard = core::git_guard_arguments(filters);
    if (!guard)
        return Ended(core::fail(guard.error()));
    auto spawn = git_spawn(folder, std::move(*guard), arguments);
    if (!spawn)
        return Ended(core::fail(spawn.error()));
    return std::move(*spawn);
}

// What is left of the limit for the command itself; nothing once the deadline has passed.
std::optional<std::chrono::nanoseconds> time_left(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(left);
}

platform::ProcessEnd timed_out() {
    platform::ProcessEnd end;
    end.timed_out = true;
    return end;
}

core::Result<std::string> git_output(const Ended& ended) {
    if (!ended)
        return core::fail("git could not be run: " + ended.error());
    if (ended->timed_out)
        return core::fail("git did not answer in time");
    if (ended->exit_code != 0)
        return core::fail(core::git_refusal(core::utf8_lossy(ended->err)));
    return core::utf8_lossy(ended->out);
}

}  // namespace

std::optional<std::string> git_program() {
    static std::mutex lock;
    static std::optional<std::string> searched_path;
    static std::optional<std::string> found;
    const char* path = std::getenv("PATH");
    const std::optional<std::string> path_now = path ? std::optional<std::string>(path) : std::nullopt;
    std::lock_guard guard(lock);
    if (!found || searched_path != path_now) {
        found = platform::executable_find("git");
        searched_path = path_now;
    }
    return found;
}

void git_start(ChildWaiter& children, const std::string& folder, const std::vector<std::string>& arguments,
               std::chrono::nanoseconds limit, ChildWaiter::Done done) {
    const auto deadline = Clock::now() + limit;
    auto read = filter_read_spawn(folder);
    if (!read) {
        done(core::fail(read.error()));
        return;
    }
    // The command starts from the waiter's own thread, which a callback may do.
    children.run(std::move(*read), limit,
                 [&children, folder, arguments, deadline, done = std::move(done)](Ended read_end) mutable {
                     auto next = after_filter_read(std::move(read_end), folder, arguments);
                     if (auto* ended = std::get_if<Ended>(&next))
                         return done(std::move(*ended));
                     const auto left = time_left(deadline);
                     if (!left)
                         return done(timed_out());
                     children.run(std::move(std::get<platform::ProcessSpawn>(next)), *left, std::move(done));
                 });
}

core::Result<std::string> git_run(const std::string& folder, const std::vector<std::string>& arguments,
                                  std::chrono::nanoseconds limit) {
    const auto deadline = Clock::now() + limit;
    auto read = filter_read_spawn(folder);
    if (!read)
        return git_output(core::fail(read.error()));
    auto next = after_filter_read(platform::process_run(*read, limit), folder, arguments);
    if (auto* ended = std::get_if<Ended>(&next))
        return git_output(*ended);
    const auto left = time_left(deadline);
    if (!left)
        return git_output(timed_out());
    return git_output(platform::process_run(std::get<platform::ProcessSpawn>(next), *left));
}

boost::asio::awaitable<core::Result<std::string>> git_run(ChildWaiter& children, const std::string& folder,
                                                          const std::vector<std::string>& arguments,
                                                          std::chrono::nanoseconds limit) {
    auto start = [&children, folder, arguments, limit](ChildWaiter::Done done) {
        git_start(children, folder, arguments, limit, std::move(done));
    };
    // Named, not a temporary inside the co_await: g++ 12 may destroy such a temporary twice.
    auto waited = callback_await<Ended>(std::move(start));
    Ended ended = co_await std::move(waited);
    co_return git_output(ended);
}

}  // namespace corvanta::host

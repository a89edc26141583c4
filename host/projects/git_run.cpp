// git_run over the platform's process runner.
#include "host/projects/git_run.hpp"

#include "core/base/utf8.hpp"
#include "core/projects/git_status.hpp"

namespace corvanta::host {

platform::ProcessSpawn git_spawn(const std::string& folder, const std::vector<std::string>& arguments) {
    platform::ProcessSpawn spawn;
    spawn.program = "git";
    spawn.args = {"-c", "core.fsmonitor=false"};
    spawn.args.insert(spawn.args.end(), arguments.begin(), arguments.end());
    spawn.cwd = folder;
    return spawn;
}

namespace {

core::Result<std::string> git_output(const core::Result<platform::ProcessEnd>& ended) {
    if (!ended)
        return core::fail("git could not be run: " + ended.error());
    if (ended->timed_out)
        return core::fail("git did not answer in time");
    if (ended->exit_code != 0)
        return core::fail(core::git_refusal(core::utf8_lossy(ended->err)));
    return core::utf8_lossy(ended->out);
}

}  // namespace

core::Result<std::string> git_run(const std::string& folder, const std::vector<std::string>& arguments,
                                  std::chrono::nanoseconds limit) {
    return git_output(platform::process_run(git_spawn(folder, arguments), limit));
}

boost::asio::awaitable<core::Result<std::string>> git_run(ChildWaiter& children, const std::string& folder,
                                                          const std::vector<std::string>& arguments,
                                                          std::chrono::nanoseconds limit) {
    // Named, not a temporary inside the co_await: g++ 12 may destroy such a temporary twice.
    platform::ProcessSpawn spawn = git_spawn(folder, arguments);
    auto ended = co_await children.run(std::move(spawn), limit);
    co_return git_output(ended);
}

}  // namespace corvanta::host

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

core::Result<std::string> git_run(const std::string& folder, const std::vector<std::string>& arguments,
                                  std::chrono::nanoseconds limit) {
    auto ended = platform::process_run(git_spawn(folder, arguments), limit);
    if (!ended)
        return core::fail("git could not be run: " + ended.error());
    if (ended->timed_out)
        return core::fail("git did not answer in time");
    if (ended->exit_code != 0)
        return core::fail(core::git_refusal(core::utf8_lossy(ended->err)));
    return core::utf8_lossy(ended->out);
}

}  // namespace corvanta::host

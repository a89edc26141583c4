// Discovery and git status at scale, each beside the plain tool doing the same reading in the same
// run: `find -maxdepth 3` over the root, and a serial `git status --porcelain` loop.
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include "core/projects/discovery.hpp"
#include "host/base/child_waiter.hpp"
#include "host/base/permit_queue.hpp"
#include "host/projects/discovery.hpp"
#include "host/projects/git_status.hpp"

using namespace corvanta;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Makes missing parent folders first, since an ofstream does not create them. The stream is a
// temporary, so the file is written and closed before touch returns; with the default text it is
// left empty.
void touch(const fs::path& path, const char* text = "") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Single quotes keep spaces and shell signs in a path literal. Nothing is escaped, so the path
// must not hold a single quote.
std::string shell_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

int shell(const std::string& command) { return std::system(command.c_str()); }

// 2,000 projects: half directly under the root, half in 20 folder groups; each with a few files
// and a sub-folder, so the walk has something to pass over.
void root_make(const fs::path& root) {
    // Cycling by i % 5 spreads the marker files evenly, 400 projects to a kind. In the groups the
    // kind follows the group number, as 5 divides 20: projects 1003, 1023 and 1043 all land in
    // group3 with pyproject.toml. A grouped project's own folder is at depth 2 and its
    // package.json at depth 3, the depth find is given.
    const char* kinds[] = {"package.json", "Cargo.toml", "go.mod", "pyproject.toml", ".vscode/settings.json"};
    for (int i = 0; i < 2000; ++i) {
        const fs::path project = i < 1000 ? root / ("p" + std::to_string(i))
                                          : root / ("group" + std::to_string(i % 20)) / ("p" + std::to_string(i));
        touch(project / kinds[i % 5], "{}");
        touch(project / "README.md");
        touch(project / "src" / "main.txt");
    }
}

// Builds one seed repository with a single empty commit and copies it count times, which spares a
// git init and commit per repository. The untracked changed.txt gives git status one entry to
// report in each copy.
std::vector<std::string> repos_make(const fs::path& base, int count) {
    const fs::path seed = base / "seed";
    // The identity is passed with -c so that the commit also works where git has no user
    // configured. git init also creates the base folder, so it has to run before the copies are
    // made.
    shell("git init -q " + shell_quoted(seed) + " && cd " + shell_quoted(seed) +
          " && git -c user.email=b@e -c user.name=b commit -q --allow-empty -m seed");
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const fs::path repo = base / ("r" + std::to_string(i));
        // The target must not exist yet: cp -r into an existing folder would put the seed inside
        // it instead of making the copy under the new name.
        shell("cp -r " + shell_quoted(seed) + " " + shell_quoted(repo));
        touch(repo / "changed.txt", "x");
        paths.push_back(repo.string());
    }
    return paths;
}

// Takes the samples by value, so sorting leaves the caller's order alone. Needs at least one
// sample; for the five runs here it returns index 2, the middle one.
double median_of(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main() {
    utsname machine{};
    ::uname(&machine);
    std::printf("machine: %s %s, %u threads\n", machine.sysname, machine.machine, std::thread::hardware_concurrency());

    // The process id keeps the trees of two runs at the same time apart.
    const fs::path base = fs::temp_directory_path() / ("corvanta-bench-discover-" + std::to_string(::getpid()));
    const fs::path root = base / "root";
    root_make(root);

    std::vector<double> ours, floor;
    for (int run = 0; run < 5; ++run) {
        host::RojoPortSet ports;
        // The clock starts after the port set is built, so that only the discovery call is timed.
        auto started = Clock::now();
        const core::Json answer = host::projects_discover(root.string(), {}, ports);
        ours.push_back(ms_since(started));
        if (answer["total"] != 2000)
            std::printf("unexpected total %s\n", answer["total"].dump().c_str());
        // The find figure includes starting the shell and the find process, since std::system
        // returns only when both are done.
        started = Clock::now();
        shell("find " + shell_quoted(root) + " -maxdepth 3 > /dev/null");
        floor.push_back(ms_since(started));
    }
    std::printf("discover, 2000 projects: %.1f ms; find -maxdepth 3: %.1f ms; ratio %.2f (target <= 1.00)\n",
                median_of(ours), median_of(floor), median_of(ours) / median_of(floor));

    const std::vector<std::string> repos = repos_make(base / "repos", 200);
    host::ChildWaiter children;
    host::PermitQueue permits(host::k_git_status_permits);
    auto started = Clock::now();
    // Turns the callback into something main can wait on. The lambda holds done by reference,
    // which holds good because main blocks on the future before done goes out of scope. The
    // callback must come exactly once: without it get() never returns, and a second set_value
    // would throw.
    std::promise<std::vector<std::optional<core::Json>>> done;
    host::git_status_start(children, permits, repos, [&done](auto answers) { done.set_value(std::move(answers)); });
    const auto statuses = done.get_future().get();
    const double parallel = ms_since(started);
    started = Clock::now();
    for (const std::string& repo : repos)
        shell("git -C " + shell_quoted(repo) + " status --porcelain > /dev/null");
    const double serial = ms_since(started);
    // Adds 1 for a status that is present and says isRepo; the presence test comes first, so an
    // empty optional is never dereferenced.
    std::size_t answered = 0;
    for (const auto& status : statuses)
        answered += status && (*status)["isRepo"] == true;
    std::printf("git_status, 200 repositories (%zu answered): %.0f ms; serial git status loop: %.0f ms; "
                "ratio %.2f (target < 1.00)\n",
                answered, parallel, serial, parallel / serial);

    fs::remove_all(base);
    return 0;
}

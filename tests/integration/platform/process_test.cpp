// Children with piped output: both streams read whole, nothing of ours leaks into the child, and a
// child past its deadline is killed with the processes of its group.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/process/process.hpp"
#include "tests/integration/pty_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using platform::ProcessEnd;
using platform::ProcessSpawn;

namespace {
namespace process_test {

ProcessEnd run(std::vector<std::string> argv, std::chrono::nanoseconds limit = test::ceiling(20s)) {
    ProcessSpawn spawn;
    spawn.program = argv.front();
    spawn.args.assign(argv.begin() + 1, argv.end());
    auto ended = platform::process_run(spawn, limit);
    EXPECT_TRUE(ended) << ended.error();
    return ended ? *ended : ProcessEnd{};
}

// Running processes only: a zombie has ended, and its parent may not be us to reap it.
bool running(int pid) {
    auto info = test::process_info(pid);
    return info && info->state != 'Z' && info->state != 'X';
}

TEST(Process, BothStreamsAreReadWholeWhateverTheOrder) {
    // A megabyte on standard error before anything on standard output: a reader that finished one
    // stream first would leave the child blocked on a full pipe.
    const ProcessEnd end = run({"sh", "-c",
                                "head -c 1000000 /dev/zero | tr '\\0' e >&2; "
                                "head -c 1000000 /dev/zero | tr '\\0' o; exit 3"});
    EXPECT_FALSE(end.timed_out);
    EXPECT_EQ(end.exit_code, 3);
    EXPECT_EQ(end.out, std::string(1000000, 'o'));
    EXPECT_EQ(end.err, std::string(1000000, 'e'));
    EXPECT_EQ(run({"sh", "-c", "kill -9 $$"}).exit_code, 128 + SIGKILL);
    EXPECT_TRUE(test::zombie_children().empty());
}

TEST(Process, TheChildGetsNullInputOwnSessionAndNoOtherDescriptor) {
    // A descriptor without close-on-exec, as libraries leave them.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    EXPECT_EQ(run({"ls", "/proc/self/fd"}).out, "0\n1\n2\n3\n");  // 3: the folder ls reads
    ::close(leaked);
    EXPECT_EQ(run({"readlink", "/proc/self/fd/0"}).out, "/dev/null\n");

    std::istringstream stat(run({"cat", "/proc/self/stat"}).out);
    std::string pid, name, state, parent, group, session;
    stat >> pid >> name >> state >> parent >> group >> session;
    EXPECT_EQ(session, pid);
    EXPECT_EQ(parent, std::to_string(::getpid()));

    // An ignored signal would stay ignored across exec, and a blocked one blocked.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked, old_mask;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    const std::string status = run({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}).out;
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    std::istringstream lines(status);
    std::string label, ignored_mask, blocked_mask;
    lines >> label >> blocked_mask >> label >> ignored_mask;
    EXPECT_EQ(std::stoull(blocked_mask, nullptr, 16), 0u) << status;
    EXPECT_EQ(std::stoull(ignored_mask, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << status;
}

TEST(Process, WorkingFolderAndProgramFailuresCarryTheSystemsReason) {
    test::TempFolder temp;
    ProcessSpawn spawn;
    spawn.program = "pwd";
    spawn.cwd = temp.path().string();
    auto ended = platform::process_run(spawn, test::ceiling(20s));
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(ended->out, temp.path().string() + "\n");

    spawn.cwd = (temp / "missing").string();
    EXPECT_EQ(platform::process_run(spawn, test::ceiling(20s)).error(), "No such file or directory (os error 2)");
    spawn.cwd = "";
    EXPECT_EQ(platform::process_run(spawn, test::ceiling(20s)).error(), "No such file or directory (os error 2)");

    spawn.cwd.reset();
    spawn.program = "corvanta-no-such-program";
    EXPECT_EQ(platform::process_run(spawn, test::ceiling(20s)).error(), "No such file or directory (os error 2)");
    test::file_write(temp / "plain", "not a program");
    spawn.program = (temp / "plain").string();
    EXPECT_EQ(platform::process_run(spawn, test::ceiling(20s)).error(), "Permission denied (os error 13)");
}

TEST(Process, ADeadlineKillsTheChildAndItsGroupAtOnce) {
    test::TempFolder temp;
    const auto pids_file = temp / "pids";
    const auto started = std::chrono::steady_clock::now();
    const ProcessEnd end = run({"sh", "-c", "sleep 600 & echo $$ $! > '" + pids_file.string() + "'; echo partial; wait"},
                               400ms);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(end.timed_out);
    EXPECT_EQ(end.out, "");
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, test::ceiling(5s));

    std::istringstream pids(test::file_text(pids_file).value_or(""));
    int shell = 0, sleeper = 0;
    ASSERT_TRUE(pids >> shell >> sleeper);
    EXPECT_FALSE(running(shell));
    EXPECT_TRUE(test::eventually([&] { return !running(sleeper); }));
    EXPECT_TRUE(test::zombie_children().empty());
}

TEST(Process, OneDriverRunsChildrenSideBySide) {
    platform::ProcessDriver driver;
    const auto started = std::chrono::steady_clock::now();
    std::vector<platform::ProcessDriver::Key> keys;
    // Half a second each, stretched with the bound below so that running in turn stays past it.
    const std::string nap = "sleep " + std::to_string(test::ceiling(500ms).count() / 1000.0) + "; echo ";
    for (int i = 0; i < 5; ++i) {
        auto key = driver.start(ProcessSpawn{"sh", {"-c", nap + std::to_string(i)}, std::nullopt}, test::ceiling(20s));
        ASSERT_TRUE(key) << key.error();
        keys.push_back(*key);
    }
    std::map<platform::ProcessDriver::Key, std::string> outputs;
    while (driver.running() > 0)
        for (auto& [key, end] : driver.wait())
            outputs[key] = end ? end->out : end.error();
    // Five half-second children one after another would take 2.5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(2s));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(outputs[keys[i]], std::to_string(i) + "\n");

    // A wake from another thread ends an empty wait.
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        driver.wake();
    });
    EXPECT_TRUE(driver.wait().empty());
    waker.join();
}

}  // namespace process_test
}  // namespace

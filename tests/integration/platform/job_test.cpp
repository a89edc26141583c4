// Jobs on real processes: ending a shell's whole tree (background jobs, processes that left the
// session, orphans, daemons, a fork storm) when the job is closed or when its owner is killed, and
// reaping the orphans this process adopts.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "tests/integration/pty_support.hpp"
#include "tests/integration/test_support.hpp"

extern char** environ;

using namespace corvanta;
using namespace corvanta::test;

namespace {
namespace job_test {

const std::string k_sleeper = std::string("sleep\0" "300\0", 10);

// Every way an interactive shell's user may leave a process behind, each a `sleep` of `seconds`.
std::vector<std::string> detached_commands(int seconds) {
    const std::string n = std::to_string(seconds);
    return {
        "setsid sleep " + n + " &",
        "(setsid sleep " + n + " &)",
        "setsid -f sh -c 'trap \"\" HUP TERM; exec sleep " + n + "'",
        "nohup sleep " + n + " &",
        "sleep " + n + " & disown",
    };
}

// Found anywhere on the machine by their distinctive duration, whoever their parent is now.
std::vector<ProcessInfo> sleeps_of(int seconds) {
    const std::string cmdline = "sleep" + std::string(1, '\0') + std::to_string(seconds) + std::string(1, '\0');
    std::vector<ProcessInfo> found;
    for (const auto& [pid, info] : process_table())
        if (info.cmdline == cmdline)
            found.push_back(info);
    return found;
}

platform::PtySpawn interactive_bash(const std::filesystem::path& cwd) {
    platform::PtySpawn spawn;
    spawn.program = "bash";
    spawn.args = {"--norc", "--noprofile", "-i"};
    spawn.env = child_env({{"PS1", "corvanta$ "}, {"TERM", "dumb"}, {"HISTFILE", "/dev/null"}});
    spawn.cwd = cwd.string();
    return spawn;
}

// Types each command at the prompt, and waits until all of them have left their sleep running.
void detached_start(PtyChild& child, int seconds) {
    ASSERT_TRUE(child.wait_for_output("corvanta$ ")) << child.output();
    const auto commands = detached_commands(seconds);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        ASSERT_EQ(child.pty().write(commands[i] + "\n"), platform::PtyInput::Queued);
        ASSERT_TRUE(child.wait_for_output("corvanta$ ", i + 2)) << child.output();
    }
    ASSERT_TRUE(eventually([&] { return sleeps_of(seconds).size() == commands.size(); })) << child.output();
}

int distinctive_seconds() { return 700000 + static_cast<int>(::getpid() % 100000); }

std::string zombies_described() {
    std::string text;
    for (const auto& info : zombie_children())
        text += std::to_string(info.pid) + " of session " + std::to_string(info.session) + "; ";
    return text;
}

class JobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::job_subreaper_enable(); }

    // Whatever a failed test left of its jobs is ended here.
    void TearDown() override {
        for (const auto& info : sleepers())
            ::kill(info.pid, SIGKILL);
        for (const auto& info : sleeps_of(distinctive_seconds()))
            ::kill(info.pid, SIGKILL);
        eventually([] {
            platform::job_orphans_reap();
            return zombie_children().empty();
        }, test::ceiling(2s));
    }

    std::unique_ptr<PtyChild> start(const platform::PtySpawn& spawn) {
        auto child = pty_child_start(spawn);
        if (child)
            m_sessions.insert(child->pid());
        return child;
    }

    // The `sleep 300` processes that belong to a session of this test or descend from this process.
    std::vector<ProcessInfo> sleepers() const {
        std::vector<ProcessInfo> found;
        const auto table = process_table();
        for (const auto& [pid, info] : table)
            if (info.cmdline == k_sleeper && (m_sessions.contains(info.session) || descends_from(table, pid, ::getpid())))
                found.push_back(info);
        return found;
    }

    // After the kill: nothing left running, the terminal hung up, the leader's wait answered.
    void expect_all_gone(PtyChild& child) {
        EXPECT_TRUE(eventually([&] { return sleepers().empty(); })) << sleepers().size() << " left";
        EXPECT_TRUE(child.wait_for_end());
        EXPECT_EQ(child.wait_for_exit(), std::optional<int>(128 + SIGKILL));
        // The job reaps what it killed; the leader was taken by its waiter.
        EXPECT_TRUE(eventually([] { return zombie_children().empty(); }, test::ceiling(2s))) << zombies_described();
    }

    std::set<int> m_sessions;
};

TEST_F(JobTest, TerminateEndsEveryProcessOfAScript) {
    struct Case {
        std::string script;
        std::size_t sleepers;
    };
    const std::vector<Case> cases = {
        {"sleep 300 & wait", 1},
        // Out of the session, found through its parent.
        {"setsid sleep 300 & wait", 1},
        // Its parent ends at once; it is adopted by the holder.
        {"(sleep 300 &); sleep 300", 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.script);
        auto child = start(bash_spawn(row.script));
        ASSERT_TRUE(child);
        ASSERT_TRUE(eventually([&] { return sleepers().size() == row.sleepers; })) << sleepers().size();
        ASSERT_TRUE(child->job());
        EXPECT_FALSE(child->job()->terminated());
        child->job()->terminate();
        EXPECT_TRUE(child->job()->terminated());
        expect_all_gone(*child);
    }
}

TEST_F(JobTest, TerminateEndsBackgroundJobsOfAnInteractiveShell) {
    platform::PtySpawn spawn;
    spawn.program = "bash";
    spawn.args = {"--norc", "--noprofile", "-i"};
    spawn.env = child_env({{"PS1", "corvanta$ "}, {"TERM", "dumb"}, {"HISTFILE", "/dev/null"}});
    spawn.cwd = std::filesystem::temp_directory_path().string();
    auto child = start(spawn);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for_output("corvanta$ ")) << child->output();
    ASSERT_EQ(child->pty().write("sleep 300 &\n"), platform::PtyInput::Queued);
    ASSERT_TRUE(child->wait_for_output("corvanta$ ", 2)) << child->output();
    ASSERT_TRUE(eventually([&] { return sleepers().size() == 1; }));
    // Job control gave it a process group of its own: ending the shell's group would miss it.
    EXPECT_NE(sleepers().at(0).group, child->pid());

    child->job()->terminate();
    expect_all_gone(*child);
}

TEST_F(JobTest, ClosingTheJobEndsWhatLeftTheSessionOrWasDisowned) {
    TempFolder folder;  // where nohup leaves its output file
    const int seconds = distinctive_seconds();
    auto child = start(interactive_bash(folder.path()));
    ASSERT_TRUE(child);
    detached_start(*child, seconds);
    // None of them is the shell's child any longer, and some lead sessions of their own.
    child->job_close();
    EXPECT_TRUE(eventually([&] { return sleeps_of(seconds).empty(); }, test::ceiling(2s))) << sleeps_of(seconds).size() << " left";
    EXPECT_TRUE(child->wait_for_end());
}

// Run only as the child of KilledOwnerLeavesNothingBehind: a dashboard that starts a terminal, has
// the detached processes started in it, and waits to be killed.
TEST(JobOwnerStandIn, StartsATerminalAndWaitsToBeKilled) {
    const char* asked = std::getenv("CORVANTA_TEST_OWNER_SECONDS");
    if (asked == nullptr)
        GTEST_SKIP() << "started only by JobTest.KilledOwnerLeavesNothingBehind";
    platform::job_subreaper_enable();
    TempFolder folder;
    auto child = pty_child_start(interactive_bash(folder.path()));
    ASSERT_TRUE(child);
    detached_start(*child, std::atoi(asked));
    for (;;)
        ::pause();
}

TEST_F(JobTest, KilledOwnerLeavesNothingBehind) {
    const int seconds = distinctive_seconds();
    std::vector<std::string> env_texts;
    for (char** entry = environ; *entry != nullptr; ++entry)
        env_texts.emplace_back(*entry);
    env_texts.push_back("CORVANTA_TEST_OWNER_SECONDS=" + std::to_string(seconds));
    std::vector<char*> envp;
    for (auto& text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=JobOwnerStandIn.StartsATerminalAndWaitsToBeKilled";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t owner = -1;
    ASSERT_EQ(::posix_spawn(&owner, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    ::posix_spawn_file_actions_destroy(&actions);

    const bool started = eventually([&] {
        return sleeps_of(seconds).size() == detached_commands(seconds).size() || !process_info(owner) ||
               process_info(owner)->state == 'Z';
    });
    ::kill(owner, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(owner, &status, 0), owner);
    ASSERT_TRUE(started && WIFSIGNALED(status)) << "the stand-in ended before it was killed";
    EXPECT_TRUE(eventually([&] { return sleeps_of(seconds).empty(); }, test::ceiling(2s))) << sleeps_of(seconds).size() << " left";
}

TEST_F(JobTest, ClosingTheJobEndsItsProcesses) {
    auto child = start(bash_spawn("sleep 300 & wait"));
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] { return sleepers().size() == 1; }));
    child->job_close();
    expect_all_gone(*child);
}

TEST_F(JobTest, ForkStormLeavesNothingBehind) {
    // Processes keep appearing, and leaving the session, while the job is ended.
    auto child = start(bash_spawn("for i in $(seq 400); do setsid sleep 300 & done; wait"));
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] { return sleepers().size() >= 20; }));
    child->job()->terminate();
    expect_all_gone(*child);
}

TEST_F(JobTest, OrphanReapTakesOnlyAdoptedZombies) {
    // A child in this process's own session, ended: its exit belongs to whoever started it.
    const pid_t own = ::fork();
    ASSERT_GE(own, 0);
    if (own == 0)
        ::_exit(7);

    // The leader's zombie belongs to its terminal; the orphan it leaves is adopted by this process.
    platform::PtySpawn spawn = bash_spawn("(sleep 0.2 &); exit 5");
    auto started = platform::Pty::spawn(spawn);
    ASSERT_TRUE(started) << started.error();
    auto leader = std::move(*started);
    const int leader_pid = leader->pid();
    auto adopted = [&] {
        std::vector<ProcessInfo> found;
        for (const auto& info : zombie_children())
            if (info.session == leader_pid && info.pid != leader_pid)
                found.push_back(info);
        return found;
    };
    ASSERT_TRUE(eventually([&] {
        auto info = process_info(leader_pid);
        return info && info->state == 'Z' && adopted().size() == 1;
    }));
    ASSERT_TRUE(eventually([&] { return process_info(own) && process_info(own)->state == 'Z'; }));

    platform::job_orphans_reap();
    EXPECT_TRUE(adopted().empty());
    EXPECT_EQ(leader->wait(), std::optional<int>(5));
    int status = 0;
    ASSERT_EQ(::waitpid(own, &status, 0), own);
    EXPECT_EQ(WEXITSTATUS(status), 7);

    // A terminal closed without waiting leaves its program to the reaper.
    auto unwaited = platform::Pty::spawn(bash_spawn("exit 6"));
    ASSERT_TRUE(unwaited) << unwaited.error();
    const int unwaited_pid = (*unwaited)->pid();
    unwaited->reset();
    ASSERT_TRUE(eventually([&] { return process_info(unwaited_pid) && process_info(unwaited_pid)->state == 'Z'; }));
    platform::job_orphans_reap();
    EXPECT_FALSE(process_info(unwaited_pid));
}

}  // namespace job_test
}  // namespace

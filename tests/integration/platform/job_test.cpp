// Jobs on real processes: ending a shell's whole tree (background jobs, processes that left the
// session, orphans, a fork storm) and reaping the orphans this process adopts.
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "tests/integration/pty_support.hpp"

using namespace corvanta;
using namespace corvanta::test;

namespace {

const std::string k_sleeper = std::string("sleep\0" "300\0", 10);

class JobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::job_subreaper_enable(); }

    // Whatever a failed test left of its jobs is ended here.
    void TearDown() override {
        for (const auto& info : sleepers())
            ::kill(info.pid, SIGKILL);
        eventually([] {
            platform::job_orphans_reap();
            return zombie_children().empty();
        }, 2s);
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
        EXPECT_TRUE(eventually([] { return zombie_children().empty(); }, 2s)) << zombie_children().size();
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
        // Its parent ends at once; it is adopted by this process and found by its session.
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
    ASSERT_TRUE(child->pty().write("sleep 300 &\n"));
    ASSERT_TRUE(child->wait_for_output("corvanta$ ", 2)) << child->output();
    ASSERT_TRUE(eventually([&] { return sleepers().size() == 1; }));
    // Job control gave it a process group of its own: ending the shell's group would miss it.
    EXPECT_NE(sleepers().at(0).group, child->pid());

    child->job()->terminate();
    expect_all_gone(*child);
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

TEST_F(JobTest, CreateRefusesAProcessThatLeadsNoSession) {
    const pid_t stays = ::fork();
    ASSERT_GE(stays, 0);
    if (stays == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_EQ(platform::Job::create(stays), nullptr);
    ::kill(stays, SIGKILL);
    ::waitpid(stays, nullptr, 0);
}

}  // namespace

// git_run on real git: its output as given, its three failures, and a repository whose
// configuration names an fsmonitor program that must never run.
#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "core/projects/git_status.hpp"
#include "host/projects/git_run.hpp"
#include "host/projects/git_status.hpp"
#include "tests/integration/git_support.hpp"
#include "tests/integration/pty_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;

namespace {
namespace git_run_test {

class GitRunTest : public test::GitTest {};

TEST_F(GitRunTest, AnswersStandardOutputUntrimmedAndLossy) {
    const auto folder = repo("app");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape.
    test::file_write(folder / "bad.txt", "a\xff" "b\n");
    git(folder, {"add", "bad.txt"});
    git(folder, {"commit", "-q", "-m", "bytes"});
    // The byte FF is not valid UTF-8 and comes back as the replacement character U+FFFD, whose
    // bytes are EF BF BD. The newline at the end stays.
    EXPECT_EQ(*host::git_run(folder.string(), {"show", "HEAD:bad.txt"}, test::ceiling(15s)), "a\xEF\xBF\xBD" "b\n");
    EXPECT_EQ(*host::git_run(folder.string(), {"rev-parse", "--abbrev-ref", "HEAD"}, test::ceiling(15s)), "main\n");
}

TEST_F(GitRunTest, RefusalsAndMissingGitAreSentences) {
    std::filesystem::create_directories(temp / "plain");
    // Git also searches the parent folders for a repository, so this needs a temporary folder that
    // doesn't lie inside one.
    EXPECT_EQ(host::git_run((temp / "plain").string(), {"rev-parse", "HEAD"}, test::ceiling(15s)).error(),
              "fatal: not a git repository (or any of the parent directories): .git");
    const auto folder = repo("app");
    // Outside names follow "--"; git refuses a path outside its tree.
    EXPECT_EQ(host::git_run(folder.string(), {"log", "-1", "--", "/"}, test::ceiling(15s)).error(),
              "fatal: /: '/' is outside repository at '" + folder.string() + "'");
    // git's own three lines, joined.
    std::filesystem::create_directories(temp / "unborn");
    git(temp / "unborn", {"init", "-q"});
    // After init there is no commit yet, so HEAD can't be resolved and git answers with a message
    // of several lines.
    EXPECT_EQ(host::git_run((temp / "unborn").string(), {"rev-parse", "HEAD"}, test::ceiling(15s)).error(),
              "fatal: ambiguous argument 'HEAD': unknown revision or path not in the working tree. — "
              "Use '--' to separate paths from revisions, like this: — "
              "'git <command> [<revision>...] -- [<file>...]'");
    // An empty folder name gives the same sentence as a git that isn't found.
    EXPECT_EQ(host::git_run("", {"status"}, test::ceiling(15s)).error(), "git could not be run: No such file or directory (os error 2)");

    std::filesystem::create_directories(temp / "empty-bin");
    test::EnvOverride no_git("PATH", (temp / "empty-bin").c_str());
    EXPECT_EQ(host::git_run(folder.string(), {"status"}, test::ceiling(15s)).error(),
              "git could not be run: No such file or directory (os error 2)");
}

TEST_F(GitRunTest, AHangingGitIsKilledAtTheLimit) {
    const auto folder = repo("app");
    const auto pids_file = temp / "pids";
    test::EnvOverride pids("CORVANTA_GIT_PIDS", pids_file.c_str());
    auto hang = path_first("git-hang");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(host::git_run(folder.string(), {"status"}, 500ms).error(), "git did not answer in time");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, test::ceiling(5s));

    host::ChildWaiter children;
    host::PermitQueue permits(host::k_git_status_permits);
    EXPECT_EQ(test::git_status_one(children, permits, folder.string(), 500ms), core::git_status_failed());
    // A run that was killed has to give its permit back. If it kept it, each timeout would leave
    // later status calls with one permit fewer.
    EXPECT_EQ(test::permits_free(permits, host::k_git_status_permits), host::k_git_status_permits);

    // Each run's wrapper and the child it waited for: none is left running.
    std::istringstream lines(test::file_text(pids_file).value_or(""));
    std::vector<int> seen;
    for (int pid = 0; lines >> pid;)
        seen.push_back(pid);
    // Two runs, one direct and one through the status reader, with two processes each make 4. The
    // count also keeps the loop below from passing on an empty list.
    ASSERT_EQ(seen.size(), 4u);
    for (int pid : seen)
        EXPECT_TRUE(test::eventually([&] {
            auto info = test::process_info(pid);
            return !info || info->state == 'Z';
        })) << pid;
    // Processes started by this test program itself must also have been collected, not just
    // killed.
    EXPECT_TRUE(test::zombie_children().empty());
}

TEST_F(GitRunTest, ARepositorysFsmonitorProgramNeverRuns) {
    const auto folder = repo("app");
    const auto marker = temp / "fsmonitor-ran";
    const auto hook = temp / "fsmonitor-hook";
    test::file_write(hook, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
    git(folder, {"config", "core.fsmonitor", hook.string()});
    test::file_write(folder / "README.md", "changed\n");

    // The repository is as dangerous as it looks: git on its own runs the program.
    auto plain = platform::process_run(
        platform::ProcessSpawn{"git", {"status", "--porcelain=v1"}, folder.string()}, test::ceiling(30s));
    ASSERT_TRUE(plain) << plain.error();
    // Without this, a hook that never worked would look like one that was held back.
    ASSERT_TRUE(std::filesystem::exists(marker));
    // The marker of the plain run has to go, or the last check would find it.
    std::filesystem::remove(marker);

    auto status = host::git_run(folder.string(), {"status", "--porcelain=v1"}, test::ceiling(15s));
    ASSERT_TRUE(status) << status.error();
    // The leading space is git's column for the index, unchanged here, and M says that the file in
    // the folder differs. A trimmed output would lose that space.
    EXPECT_EQ(*status, " M README.md\n");
    host::ChildWaiter children;
    host::PermitQueue permits(host::k_git_status_permits);
    EXPECT_EQ(test::git_status_one(children, permits, folder.string())["files"], 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace git_run_test
}  // namespace

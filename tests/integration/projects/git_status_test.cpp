// git status on real repositories: the record read from git, at most six gits at once across
// every call, and the git_status command's cache, order and arguments.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/registry.hpp"
#include "app/state.hpp"
#include "core/projects/git_status.hpp"
#include "host/projects/git_status.hpp"
#include "tests/integration/git_support.hpp"
#include "tests/integration/pty_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace git_status_test {

class GitStatusTest : public test::GitTest {
protected:
    Json status(const std::filesystem::path& folder) { return test::git_status_one(children, permits, folder.string()); }

    // From here on every git run goes through the logging stand-in.
    void log_runs(const char* delay = "") {
        // The overrides are kept in members because they have to outlast this call and hold for
        // the rest of the test.
        real = std::make_unique<test::EnvOverride>("CORVANTA_REAL_GIT", real_git.c_str());
        log = std::make_unique<test::EnvOverride>("CORVANTA_GIT_LOG", log_file.c_str());
        pause = std::make_unique<test::EnvOverride>("CORVANTA_GIT_DELAY", delay);
        path = path_first("git-logging");
    }
    // git status runs; each comes after a read of the repository's filter names.
    std::size_t runs() const {
        const auto spans = test::git_log_read(log_file);
        // Checked at each count: an answer from the cache must leave out both gits, and a fresh
        // one must run both.
        EXPECT_EQ(test::git_log_count(spans, "config"), test::git_log_count(spans, "status"));
        return test::git_log_count(spans, "status");
    }

    host::ChildWaiter children;
    host::PermitQueue permits{host::k_git_status_permits};
    std::filesystem::path log_file = temp / "git-runs.log";
    std::unique_ptr<test::EnvOverride> real, log, pause, path;
};

TEST_F(GitStatusTest, ALocalCommitAndTwoChangedFiles) {
    const auto folder = repo("app");
    origin_for(folder);
    EXPECT_EQ(status(folder).dump(), R"({"isRepo":true,"branch":"main","ahead":0,"behind":0,"dirty":false,"files":0})");

    test::file_write(folder / "second.txt", "two\n");
    git(folder, {"add", "second.txt"});
    git(folder, {"commit", "-q", "-m", "second"});
    test::file_write(folder / "README.md", "changed\n");
    test::file_write(folder / "notes" / "new.txt", "untracked\n");
    // The commit of second.txt is the one commit ahead of origin. The changed README.md and the
    // untracked file in notes make 2 files; second.txt is committed and no longer counts.
    EXPECT_EQ(status(folder).dump(), R"({"isRepo":true,"branch":"main","ahead":1,"behind":0,"dirty":true,"files":2})");
}

TEST_F(GitStatusTest, LinkedWorktreesUnbornBranchesAndFoldersWithoutGit) {
    const auto folder = repo("app");
    git(folder, {"worktree", "add", "-q", "-b", "feature/x", (temp / "app-x").string()});
    // In a linked worktree .git is a file that points to the main repository, so a test for a .git
    // folder would take this one for a plain folder.
    ASSERT_TRUE(std::filesystem::is_regular_file(temp / "app-x" / ".git"));
    EXPECT_EQ(status(temp / "app-x")["branch"], "feature/x");
    EXPECT_EQ(status(temp / "app-x")["isRepo"], true);

    std::filesystem::create_directories(temp / "fresh");
    // No commit exists here, so the branch name has to come from somewhere other than a commit.
    git(temp / "fresh", {"init", "-q", "-b", "trunk"});
    EXPECT_EQ(status(temp / "fresh")["branch"], "trunk");
    git(folder, {"checkout", "-q", "--detach"});
    EXPECT_EQ(status(folder)["branch"], "detached");

    std::filesystem::create_directories(temp / "plain");
    // A folder without .git, a path that doesn't exist, a regular file and an empty path all count
    // as "not a repository", which is not an error.
    for (const auto& path : {temp / "plain", temp / "missing", temp / "app" / "README.md", std::filesystem::path()})
        EXPECT_EQ(status(path), core::git_status_not_repo()) << path;

    // A .git that git cannot read: git fails and prints nothing on its standard output.
    test::file_write(temp / "broken" / ".git", "garbage\n");
    // Here a .git does exist, so the answer is the record of a failure and not the one the loop
    // above expects.
    EXPECT_EQ(status(temp / "broken"), core::git_status_failed());
}

TEST_F(GitStatusTest, TwentyRepositoriesRunSixAtATime) {
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i)
        paths.push_back(repo("r" + std::to_string(i)).string());
    // The pause of 0.3 keeps each git running long enough for the runs to overlap in the log. With
    // 20 repositories and 6 permits, some have to wait.
    log_runs("0.3");

    const auto answers = test::git_statuses(children, permits, paths);
    for (const auto& answer : answers)
        EXPECT_EQ(answer.value_or(Json()).value("branch", ""), "main");
    const auto spans = test::git_log_read(log_file);
    EXPECT_EQ(test::git_log_count(spans, "status"), 20u);
    // Side by side up to the limit, never beyond it: a status and its filter read hold one permit.
    EXPECT_EQ(test::git_log_overlap(spans), 6);
}

TEST_F(GitStatusTest, OverlappingCallsShareTheSixPermits) {
    std::vector<std::string> first, second;
    for (int i = 0; i < 8; ++i) {
        first.push_back(repo("a" + std::to_string(i)).string());
        second.push_back(repo("b" + std::to_string(i)).string());
    }
    log_runs("0.3");

    std::vector<std::optional<Json>> other;
    // The second call runs in a thread of its own on the same permit queue. With a queue each, the
    // two calls could reach 12 gits at once.
    std::thread beside([&] { other = test::git_statuses(children, permits, second); });
    const auto answers = test::git_statuses(children, permits, first);
    // `other` is written by the thread, so it may be read only after the join. By then both calls
    // have also finished their entries in the log.
    beside.join();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), std::nullopt), 0);
    EXPECT_EQ(std::count(other.begin(), other.end(), std::nullopt), 0);
    const auto spans = test::git_log_read(log_file);
    EXPECT_EQ(test::git_log_count(spans, "status"), 16u);
    EXPECT_LE(test::git_log_overlap(spans), 6);
    // How far the two calls overlap depends on timing, so the lower bound is just 4: enough to
    // show that runs go side by side without asking for the full six.
    EXPECT_GE(test::git_log_overlap(spans), 4);
}

class GitStatusCommandTest : public GitStatusTest {
protected:
    Json call(const Json& args) {
        auto answer = test::await_now(app::git_status(state, args));
        EXPECT_TRUE(answer) << answer.error();
        return answer ? *answer : Json();
    }
    std::string rejection(const Json& args) {
        auto answer = test::await_now(app::git_status(state, args));
        // An answer where a rejection was expected becomes a text that matches no error message,
        // and the failed comparison then shows what was answered.
        return answer ? "<answered " + answer->dump() + ">" : answer.error();
    }

    // The test framework builds a new fixture for each test, so no test sees entries cached by
    // another.
    app::State state;
};

TEST_F(GitStatusCommandTest, RepeatsWithinEightSecondsComeFromTheCache) {
    const std::string a = repo("a").string();
    const std::string b = repo("b").string();
    log_runs();

    const Json first = call(Json{{"paths", {a}}});
    EXPECT_EQ(runs(), 1u);
    // This makes the cached record out of date on purpose. Getting the old answer again shows that
    // it came from the cache and not from a new read.
    test::file_write(std::filesystem::path(a) / "new.txt", "x");
    EXPECT_EQ(call(Json{{"paths", {a}}, {"force", false}}), first);
    EXPECT_EQ(runs(), 1u);

    // The cached path comes first, whatever the order asked.
    const Json both = call(Json{{"paths", {b, a}}});
    // Only b needed a run: 1 + 1 = 2.
    EXPECT_EQ(runs(), 2u);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both.begin().key(), a);
    EXPECT_EQ(both[a], first[a]);

    // Force passes over an entry that is still fresh. The new record, which now counts new.txt,
    // replaces the old one, as the next unforced call shows.
    const Json forced = call(Json{{"paths", {a}}, {"force", true}});
    EXPECT_EQ(runs(), 3u);
    EXPECT_EQ(forced[a]["files"], 1);
    EXPECT_EQ(call(Json{{"paths", {a}}}), forced);
    EXPECT_EQ(runs(), 3u);

    // Eight seconds old is stale; a stamp from the future still counts as fresh.
    {
        std::lock_guard guard(state.git_status_cache.lock);
        // Time has passed by the time of the call, so this entry is at least eight seconds old,
        // which is past the limit. The one for b lies an hour ahead and is used, so the count goes
        // from 3 to 4 and not to 5.
        state.git_status_cache.value[a].taken = std::chrono::steady_clock::now() - 8s;
        state.git_status_cache.value[b].taken = std::chrono::steady_clock::now() + 1h;
    }
    call(Json{{"paths", {a, b}}});
    EXPECT_EQ(runs(), 4u);

    // Paths are keys exactly as written, and a folder without .git is answered without git.
    call(Json{{"paths", {a + "/", (temp / "nothing").string()}}});
    EXPECT_EQ(runs(), 5u);
}

TEST_F(GitStatusCommandTest, ArgumentsOfTheWrongKindReject) {
    // Missing or null arguments count as no paths and no force, and the answer is an empty object
    // rather than an error.
    EXPECT_EQ(call(Json::object()), Json::object());
    EXPECT_EQ(call(Json{{"paths", nullptr}, {"force", nullptr}}), Json::object());
    EXPECT_EQ(call(Json{{"paths", Json::array()}}), Json::object());
    // One wrong element rejects the whole call, even though the path before it has the right kind.
    EXPECT_EQ(rejection(Json{{"paths", {"/a", 1}}}),
              "invalid args `paths` for command `git_status`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(rejection(Json{{"paths", "/a"}}),
              "invalid args `paths` for command `git_status`: invalid type: string \"/a\", expected a sequence");
    // There is nothing to read with an empty list, and the wrong kind of `force` is rejected all
    // the same.
    EXPECT_EQ(rejection(Json{{"paths", Json::array()}, {"force", "yes"}}),
              "invalid args `force` for command `git_status`: invalid type: string \"yes\", expected a boolean");
}

}  // namespace git_status_test
}  // namespace

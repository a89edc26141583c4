// worktree_remove on real repositories: uncommitted files stop it unless forced, the main checkout
// never goes, and the worktree is found however its path is written.
#include <gtest/gtest.h>

#include "app/commands/worktree.hpp"
#include "host/projects/worktree.hpp"
#include "tests/integration/git_support.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace worktree_remove_test {

// Starts each test with a repository and one linked worktree on branch feature, then removes it by
// path and checks the reply, the disk and git's list. The path is first matched against the
// repository's worktrees, and only a match that isn't the main checkout can go. Uncommitted files
// then block the removal unless force is set.
class WorktreeRemoveTest : public test::GitTest {
protected:
    std::filesystem::path app = repo("app");
    std::string app_text = std::filesystem::canonical(app).string();
    // Only the parent is resolved, because canonical throws for a path that doesn't exist and this
    // folder is made later, in SetUp. The resolved form is what the replies contain.
    std::string linked = (std::filesystem::canonical(temp.path()) / "app-feature").string();

    // Runs after the members are initialized, so app and linked are ready. The -b option creates
    // feature along with the worktree.
    void SetUp() override { git(app, {"worktree", "add", "-q", "-b", "feature", linked}); }

    Json remove(const std::string& path, bool force = false) {
        return test::await_now(host::worktree_remove_run(children, app.string(), path, force));
    }
};

TEST_F(WorktreeRemoveTest, UncommittedFilesStopItUnlessForced) {
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"})
        test::file_write(std::filesystem::path(linked) / name, "x");
    // The files were never added to git; untracked files count as uncommitted too.
    EXPECT_EQ(remove(linked).dump(),
              Json({{"ok", false}, {"reason", "dirty"}, {"files", 3}, {"path", linked}, {"branch", "feature"},
                    {"error", linked + " has 3 uncommitted files in it"}}).dump());
    std::filesystem::remove(std::filesystem::path(linked) / "a.txt");
    std::filesystem::remove(std::filesystem::path(linked) / "b.txt");
    // With one file left the sentence switches to the singular.
    EXPECT_EQ(remove(linked)["error"], linked + " has 1 uncommitted file in it");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(linked) / "sub/c.txt"));

    // The trailing slash still finds the worktree, and the reply gives the path without it.
    EXPECT_EQ(remove(linked + "/", true).dump(), Json({{"ok", true}, {"path", linked}, {"branch", "feature"}}).dump());
    EXPECT_FALSE(std::filesystem::exists(linked));
    EXPECT_EQ(test::await_now(host::worktree_list_read(children, app.string()))["worktrees"].size(), 1u);
}

TEST_F(WorktreeRemoveTest, TheMainCheckoutAndStrangersAreRefused) {
    const std::string main_sentence = app_text + " is the main checkout, not a worktree — it is where the others come from";
    // Force overrides uncommitted files only; the main checkout gets the same refusal either way.
    for (bool force : {false, true})
        EXPECT_EQ(remove(app_text, force).dump(), Json({{"ok", false}, {"reason", "main"}, {"error", main_sentence}}).dump());
    EXPECT_EQ(remove("/nowhere/x")["reason"], "unknown");
    EXPECT_EQ(remove("/nowhere/x")["error"], "/nowhere/x is not a worktree of this repository");
    EXPECT_EQ(test::await_now(host::worktree_remove_run(children, (temp / "none").string(), linked, false))["reason"], "no-repo");

    // A worktree whose folder is gone is handed to git without a status.
    std::filesystem::remove_all(linked);
    // Git's record outlives the folder, so the path is still recognised and force isn't needed.
    EXPECT_EQ(remove(linked)["ok"], true);
    EXPECT_TRUE(std::filesystem::is_directory(app));

    // The text "true" isn't accepted as a boolean, so the command returns an error and no reply at
    // all.
    const auto rejected = test::await_now(app::worktree_remove(children, Json{{"repo", app.string()}, {"path", linked}, {"force", "true"}}));
    EXPECT_FALSE(rejected);
}

}  // namespace worktree_remove_test
}  // namespace

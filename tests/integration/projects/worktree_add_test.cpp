// worktree_list and worktree_add on real repositories: the three ways a branch gets its worktree,
// the refusals before git is asked to change anything, and names git would misread.
#include <gtest/gtest.h>

#include "app/commands/worktree.hpp"
#include "host/projects/worktree.hpp"
#include "tests/integration/git_support.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace worktree_add_test {

// Runs host::worktree_add_run against a real repository and checks its JSON reply against the disk
// and against what the list call reports. The fixture makes the repository and wraps the
// asynchronous calls so that a test reads as a plain call and a reply. Most tests set up branches
// with git first, because which branches exist decides whether a call checks out, creates, tracks
// or refuses. GoogleTest builds a new fixture for each test, so branches and worktrees don't carry
// over.
class WorktreeAddTest : public test::GitTest {
protected:
    // Must stay above app_text, whose initializer needs the folder on disk. The name doesn't clash
    // with the namespace in app::worktree_add, since lookup before :: skips variables.
    std::filesystem::path app = repo("app");
    std::string app_text = std::filesystem::canonical(app).string();

    // Leaving out base asks for a branch that already exists; giving one asks for a new branch.
    // Without a path the folder name is derived, as in app-feature.
    Json add(const std::string& branch, std::optional<std::string> base = std::nullopt,
             std::optional<std::string> path = std::nullopt, const std::string& root = "") {
        return test::await_now(host::worktree_add_run(children, {app.string(), branch, std::move(base), std::move(path), root}));
    }

    // The main checkout is counted too, so 1 means that no worktree was added.
    std::size_t worktree_count() { return test::await_now(host::worktree_list_read(children, app.string()))["worktrees"].size(); }
};

TEST_F(WorktreeAddTest, AnExistingBranchIsCheckedOutBesideTheRepositoryAndListed) {
    git(app, {"branch", "feature"});
    // The spaces around the name are trimmed before it is used, so they reach neither the branch
    // nor the folder name.
    const Json added = add("  feature ");
    const std::string folder = (std::filesystem::canonical(temp.path()) / "app-feature").string();
    // Comparing dumps pins the order of the keys as well as their values.
    EXPECT_EQ(added.dump(), Json({{"ok", true}, {"path", folder}, {"branch", "feature"}, {"created", false},
                                  {"tracking", nullptr}}).dump());

    Json listed = test::await_now(host::worktree_list_read(children, app.string()));
    // The repo field repeats the path as it was passed, while main is the resolved one.
    EXPECT_EQ(listed["repo"], app.string());
    EXPECT_EQ(listed["main"], app_text);
    ASSERT_EQ(listed["worktrees"].size(), 2u);
    // Git lists the main checkout first, so the added worktree is at index 1.
    EXPECT_EQ(listed["worktrees"][1]["branch"], "feature");
    EXPECT_EQ(listed["worktrees"][1]["exists"], true);
    EXPECT_EQ(listed["worktrees"][1].back(), true) << "exists comes last";

    // Deleting the folder without telling git leaves git's record in place, so the entry stays
    // listed and only exists changes.
    std::filesystem::remove_all(folder);
    listed = test::await_now(host::worktree_list_read(children, app.string()));
    EXPECT_EQ(listed["worktrees"][1]["exists"], false);
    EXPECT_EQ(test::await_now(app::worktree_list(children, Json{{"repo", (temp / "nowhere").string()}}))->at("reason"), "no-repo");
}

TEST_F(WorktreeAddTest, ANewBranchComesFromItsBaseAndARemoteOneIsTracked) {
    // The parent folder wt doesn't exist yet; the add has to create it along the way.
    const Json made = add("fix/login", "main", (temp / "wt" / "login").string());
    EXPECT_EQ(made["created"], true);
    EXPECT_EQ(made["tracking"], nullptr);
    EXPECT_EQ(made["path"], (std::filesystem::canonical(temp.path()) / "wt" / "login").string());

    const auto origin = origin_for(app);
    // Pushed before the clone is made, so the clone knows this branch only as origin/remote-only
    // and has no local one.
    git(app, {"branch", "remote-only"});
    git(app, {"push", "-q", "origin", "remote-only"});
    git(temp.path(), {"clone", "-q", origin.string(), (temp / "clone").string()});
    // No base is given and no local branch exists, so the remote branch is the start. The last
    // argument is the root, under which the folder is named repository-branch: clone-remote-only.
    const Json tracked = test::await_now(host::worktree_add_run(children, {(temp / "clone").string(), "remote-only", std::nullopt, std::nullopt,
                                                 (temp / "under").string()}));
    EXPECT_EQ(tracked["created"], true);
    EXPECT_EQ(tracked["tracking"], "origin/remote-only");
    EXPECT_TRUE(std::filesystem::is_directory(temp / "under" / "clone-remote-only"));
    // Asks git itself for the upstream, so the tracking is proved by the repository and not just
    // by the reply.
    EXPECT_EQ(git(temp / "under" / "clone-remote-only", {"rev-parse", "--abbrev-ref", "@{u}"}), "origin/remote-only\n");
}

TEST_F(WorktreeAddTest, RefusalsComeBeforeAnyWorktreeIsMade) {
    git(app, {"branch", "feature"});
    EXPECT_EQ(add("   ").dump(), R"({"ok":false,"reason":"no-branch","error":"a worktree needs a branch name"})");
    EXPECT_EQ(add("main").dump(), Json({{"ok", false}, {"reason", "checked-out"},
                                        {"error", "main is already checked out at " + app_text},
                                        {"path", app_text}, {"isMain", true}}).dump());
    // A base means "make a new branch", so it conflicts with a branch that exists even though
    // feature alone would be accepted.
    EXPECT_EQ(add("feature", "main")["error"],
              "there is already a branch called feature — open that instead of making a new one");
    EXPECT_EQ(add("nowhere")["error"], "there is no branch called nowhere — say what to branch it from to make one");
    test::file_write(temp / "full" / "file.txt", "x");
    EXPECT_EQ(add("feature", std::nullopt, (temp / "full").string())["reason"], "exists");
    EXPECT_EQ(test::await_now(host::worktree_add_run(children, {(temp / "none").string(), "feature", std::nullopt, std::nullopt, ""}))["reason"],
              "no-repo");
    EXPECT_EQ(worktree_count(), 1u);

    // An empty folder is taken as it is.
    std::filesystem::create_directories(temp / "empty");
    // This also shows that the refusals above left feature free to be checked out.
    EXPECT_EQ(add("feature", std::nullopt, (temp / "empty").string())["ok"], true);
}

TEST_F(WorktreeAddTest, NamesGitWouldReadAsSomethingElseAreRefused) {
    // "@{-1}" is git's shorthand for the branch checked out before, which exists here.
    git(app, {"checkout", "-q", "-b", "other"});
    // Going back to main makes other the previously checked out branch, which gives @{-1}
    // something to resolve to.
    git(app, {"checkout", "-q", "main"});
    // A valid base is passed with each name, so the name itself is the only ground for refusal.
    for (const char* name : {"-b", "--force", "a..b", "@{-1}", "has space", "end.lock", "HEAD"}) {
        const Json refused = add(name, "main");
        EXPECT_EQ(refused["reason"], "bad-branch") << name;
        EXPECT_EQ(refused["error"], std::string(name) + " is not a name git allows for a branch") << name;
    }
    EXPECT_EQ(worktree_count(), 1u);

    // A folder that looks like an option is still a folder: it goes after "--".
    const Json odd = add("odd", "main", "-odd");
    // The relative path was resolved against the repository folder, so the worktree lies inside
    // app.
    EXPECT_EQ(odd["ok"], true) << odd.dump();
    EXPECT_TRUE(std::filesystem::is_directory(app / "-odd"));
}

TEST_F(WorktreeAddTest, TheCommandReadsItsArgumentsAndTheWorktreeRoot) {
    git(app, {"branch", "feature"});
    // A null base counts as no base; taken as a real one it would be refused, because feature
    // exists.
    const Json answer = *test::await_now(app::worktree_add(children, Json{{"repo", app.string()}, {"branch", "feature"}, {"base", nullptr}},
                                           Json{{"worktreeRoot", (temp / "all").string()}}));
    EXPECT_EQ(answer["path"], (std::filesystem::canonical(temp.path()) / "all" / "app-feature").string());
    // A missing argument is an error of the command itself, unlike the refusals, which are
    // successful results with ok set to false.
    EXPECT_EQ(test::await_now(app::worktree_add(children, Json{{"repo", app.string()}}, Json::object())).error(),
              "invalid args `branch` for command `worktree_add`: command worktree_add missing required key branch");
}

}  // namespace worktree_add_test
}  // namespace

// worktree_branches on real repositories: a clone's local and remote branches, the remote-only
// ones, and the replies for a folder that is no repository.
#include <gtest/gtest.h>

#include "app/commands/worktree.hpp"
#include "host/projects/worktree.hpp"
#include "tests/integration/git_support.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace worktree_branches_test {

// Builds a clone whose local and remote branches differ in known ways and compares the whole
// branch reply with a literal one. The same reply is read from the host function and through the
// command, which must agree. The second test covers paths that can't be read as a repository, then
// arguments the command rejects before it has a reply to give.
class WorktreeBranchesTest : public test::GitTest {
protected:
    // Git ends its answer with a newline, which is cut off here. Without one, find gives npos and
    // substr keeps the whole text.
    std::string head(const std::filesystem::path& folder, const std::string& ref) {
        std::string id = git(folder, {"rev-parse", "--short", ref});
        return id.substr(0, id.find('\n'));
    }
};

TEST_F(WorktreeBranchesTest, AClonesBranchesWithTheRemoteOnlyOnes) {
    const auto source = repo("source");
    const auto origin = origin_for(source);
    // Neither branch gets a commit of its own, so every branch in the clone points at the same
    // commit and one id serves all the expected entries.
    for (const char* branch : {"feature", "team/fix"}) {
        git(source, {"branch", branch});
        git(source, {"push", "-q", "origin", branch});
    }
    git(temp.path(), {"clone", "-q", origin.string(), (temp / "clone").string()});
    const auto clone = temp / "clone";
    // With a local feature beside origin/feature, that branch must drop out of remoteOnly, leaving
    // team/fix.
    git(clone, {"branch", "-q", "--track", "feature", "origin/feature"});
    // Started from the local main, so git sets no upstream and the reply shows an empty one.
    git(clone, {"branch", "-q", "loose"});
    // Cloning writes this pointer to the remote's default branch. It has to be there for the
    // expected list, which has no origin/HEAD entry, to prove that it is filtered out.
    ASSERT_TRUE(std::filesystem::exists(clone / ".git" / "refs" / "remotes" / "origin" / "HEAD"));

    // Read in the clone because that is the repository whose abbreviated ids are compared.
    const std::string id = head(clone, "main");
    // Entries are in name order. For remoteOnly just the remote's name is taken off, so
    // origin/team/fix becomes team/fix with its own slash kept.
    const Json expected = {
        {"ok", true},
        {"local",
         {Json{{"name", "feature"}, {"head", id}, {"upstream", "origin/feature"}, {"remote", false}},
          Json{{"name", "loose"}, {"head", id}, {"upstream", ""}, {"remote", false}},
          Json{{"name", "main"}, {"head", id}, {"upstream", "origin/main"}, {"remote", false}}}},
        {"remote",
         {Json{{"name", "origin/feature"}, {"head", id}, {"upstream", ""}, {"remote", true}},
          Json{{"name", "origin/main"}, {"head", id}, {"upstream", ""}, {"remote", true}},
          Json{{"name", "origin/team/fix"}, {"head", id}, {"upstream", ""}, {"remote", true}}}},
        {"remoteOnly", {Json{{"branch", "team/fix"}, {"tracking", "origin/team/fix"}}}},
    };
    EXPECT_EQ(test::await_now(host::worktree_branches_read(children, clone.string())).dump(), expected.dump());
    EXPECT_EQ(test::await_now(app::worktree_branches(children, Json{{"repo", clone.string()}}))->dump(), expected.dump());
}

TEST_F(WorktreeBranchesTest, FoldersThatAreNoRepositoryAnswerFailureReplies) {
    EXPECT_EQ(test::await_now(host::worktree_branches_read(children, "")).dump(), R"({"ok":false,"reason":"no-repo","error":" is not a folder"})");
    const auto file = temp / "file.txt";
    test::file_write(file, "x");
    // The path exists here, so existence alone isn't enough: a regular file gets the same reason
    // as a missing folder.
    EXPECT_EQ(test::await_now(host::worktree_branches_read(children, file.string())),
              host::worktree_fail("no-repo", file.string() + " is not a folder"));
    EXPECT_EQ(test::await_now(host::worktree_branches_read(children, (temp / "missing").string()))["reason"], "no-repo");

    std::filesystem::create_directories(temp / "plain");
    // A plain folder passes the folder check, so the failure comes from git, with reason git and
    // git's own message. Git also searches the parent folders, so this needs a temporary folder
    // outside any repository.
    EXPECT_EQ(test::await_now(host::worktree_branches_read(children, (temp / "plain").string())).dump(),
              R"({"ok":false,"reason":"git","error":"fatal: not a git repository (or any of the parent directories): .git"})");

    // A link to a repository is followed.
    const auto folder = repo("app");
    std::filesystem::create_directory_symlink(folder, temp / "link");
    // The one local branch is main, read through the link.
    EXPECT_EQ(test::await_now(host::worktree_branches_read(children, (temp / "link").string()))["local"].size(), 1u);

    EXPECT_EQ(test::await_now(app::worktree_branches(children, Json::object())).error(),
              "invalid args `repo` for command `worktree_branches`: command worktree_branches missing required key repo");
    // A value of the wrong type is reported with the value itself and isn't converted to text.
    EXPECT_EQ(test::await_now(app::worktree_branches(children, Json{{"repo", 5}})).error(),
              "invalid args `repo` for command `worktree_branches`: invalid type: integer `5`, expected a string");
}

}  // namespace worktree_branches_test
}  // namespace

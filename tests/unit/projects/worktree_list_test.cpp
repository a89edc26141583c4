// git's worktree list read as records, and the folder a new worktree gets by default.
#include <gtest/gtest.h>

#include <string>

#include "core/projects/worktree.hpp"

using namespace corvanta::core;

namespace {
namespace worktree_list_test {

// Feeds literal text in the form of git's porcelain worktree list to the parser and checks the
// records, then checks the folder proposed for a new worktree. A "worktree" line opens a record
// and the lines after it fill that record in until the next one.
TEST(WorktreeListParse, BlocksBecomeRecordsWhateverTheLineEnds) {
    // The text mixes both line endings, a line before the first block, an unknown key, a block
    // that starts without a blank line before it, and a last line without an end.
    const std::string text =
        "stray line\n"
        "worktree C:/src/app\r\n"
        "HEAD 1111111\r\n"
        "branch refs/heads/main\r\n"
        "\r\n"
        "worktree /home/u/app-login\n"
        "HEAD 2222222\n"
        "branch refs/heads/feature/login\n"
        "locked\n"
        "unknown key\n"
        "\n"
        "worktree /home/u/app-gone\n"
        "HEAD 3333333\n"
        "detached\n"
        "prunable   gitdir file points to non-existent location  \n"
        "HEAD 4444444\n"
        "worktree /home/u/other\n"
        "branch plain-name\n"
        "locked being moved";
    const auto records = worktree_list_parse(text);
    // The records are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(records.size(), 4u);
    // The Windows-form path is turned to backslashes, doubled here by JSON, and "refs/heads/" is
    // cut from the branch.
    EXPECT_EQ(worktree_record_json(records[0]).dump(),
              R"({"path":"C:\\src\\app","head":"1111111","branch":"main","detached":false,"bare":false,)"
              R"("isMain":true,"locked":false,"lockedReason":"","prunable":false,"prunableReason":""})");
    EXPECT_EQ(records[1].branch, "feature/login");
    // A lock may come without a reason, so the flag and not the text tells whether the worktree is
    // locked.
    EXPECT_TRUE(records[1].locked);
    EXPECT_EQ(records[1].locked_reason, "");
    EXPECT_FALSE(records[1].is_main);
    EXPECT_EQ(records[2].branch, "");
    EXPECT_TRUE(records[2].detached);
    EXPECT_TRUE(records[2].prunable);
    EXPECT_EQ(records[2].prunable_reason, "gitdir file points to non-existent location");
    EXPECT_EQ(records[2].head, "4444444") << "a key seen twice keeps its last value";
    EXPECT_EQ(records[3].branch, "plain-name");
    EXPECT_EQ(records[3].locked_reason, "being moved");
}

TEST(WorktreeListParse, ABareFirstBlockIsTheMainOneAndNothingIsNothing) {
    const auto records = worktree_list_parse("worktree /srv/app.git\nbare\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].bare);
    // The main mark goes to the first record, bare or not.
    EXPECT_TRUE(records[0].is_main);
    EXPECT_TRUE(worktree_list_parse("").empty());
    // A HEAD line with no "worktree" line before it has no record to go to and is dropped.
    EXPECT_TRUE(worktree_list_parse("\n\nHEAD 1\n").empty());
}

TEST(WorktreeDefaultPath, NamesTheFolderAfterTheRepositoryAndTheBranch) {
    const std::string sixty_five(65, 'b');
    struct Case {
        std::string repo, branch, root, expected;
    };
    // Without a root the new folder lies beside the repository; with one, blanks around the root
    // and its trailing separators go first. In the branch part a run of other characters becomes
    // one hyphen, and "branch" stands in when nothing is left. The part is cut to 60 characters
    // and then trimmed: 59 letters plus "-z" cut to 60 would end in a hyphen, so 59 letters
    // remain.
    const Case cases[] = {
        {"C:\\src\\app", "feature/Login page!", "", "C:\\src\\app-feature-Login-page"},
        {"C:\\src\\app", "feature/Login page!", "D:\\worktrees\\", "D:\\worktrees\\app-feature-Login-page"},
        {"C:\\src\\app", "feature/Login page!", "/home/u/wt", "/home/u/wt/app-feature-Login-page"},
        {"C:\\src\\app", "///", "", "C:\\src\\app-branch"},
        {"C:\\app", "feature", "", "C:\\app-feature"},
        {"/home/u/src/app/", "fix/ünïcode", "", "/home/u/src/app-fix-n-code"},
        {"/home/u/src/app", "x", "  /tmp/wt//  ", "/tmp/wt/app-x"},
        {"/app", "x", "", "/app-x"},
        {"app", "x", "", "app-x"},
        {"/home/u/a\\b", "x", "", "/home/u/a\\b-x"},
        {"/r/app", std::string(59, 'a') + "-z", "", "/r/app-" + std::string(59, 'a')},
        {"/r/app", sixty_five, "", "/r/app-" + std::string(60, 'b')},
        {"/r/app", "..-.release.-", "", "/r/app-release"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(worktree_default_path(test.repo, test.branch, test.root), test.expected) << test.repo << " " << test.branch;
}

}  // namespace worktree_list_test
}  // namespace

// Branches from git's reference list: local and remote records, aliases dropped, remote-only names.
#include <gtest/gtest.h>

#include "core/projects/worktree.hpp"

using namespace corvanta::core;

namespace {
namespace worktree_test {

// Feeds tab-separated reference lines to the parser and checks its three lists: local branches,
// remote branches, and remote names without a local branch. Two helpers flatten the lists into one
// text, so a single comparison covers content, order and count. The last test pins the JSON form
// of the whole list.
std::string names(const std::vector<BranchRecord>& records) {
    std::string text;
    for (const auto& record : records)
        text += record.name + "=" + record.head + ">" + record.upstream + (record.remote ? "(r)" : "") + " ";
    return text;
}

// Entries are written as short name, "<" and tracking name, with a space after each, so expected
// texts end in a space too.
std::string remote_only(const BranchList& list) {
    std::string text;
    for (const auto& entry : list.remote_only)
        text += entry.branch + "<" + entry.tracking + " ";
    return text;
}

TEST(WorktreeBranchesParse, ClassifiesByPrefixInGitsOrder) {
    // Fields are reference, head and upstream; blanks around them are trimmed, further fields are
    // ignored and absent ones stay empty. Tags and references with nothing after their prefix are
    // dropped. "origin/HEAD" is dropped as an alias, but a remote reference named just "HEAD" is
    // kept.
    const BranchList list = worktree_branches_parse(
        "refs/heads/main\tabc1234\torigin/main\r\n"
        "refs/heads/feature/login\tdef5678\t\n"
        "\n"
        "   \n"
        "refs/remotes/origin/HEAD\tabc1234\t\n"
        "refs/remotes/origin/main\tabc1234\t\n"
        "refs/remotes/origin/team/fix\t1111111\t\n"
        "refs/remotes/lonely\t2222222\n"
        "refs/remotes/HEAD\t3333333\n"
        "refs/heads/\t4444444\t\n"
        "refs/remotes/\t5555555\t\n"
        "refs/tags/v1\t6666666\t\n"
        " refs/heads/padded \t 7777777 \t origin/padded \textra\n"
        "refs/heads/short");
    EXPECT_EQ(names(list.local), "main=abc1234>origin/main feature/login=def5678> padded=7777777>origin/padded short=> ");
    EXPECT_EQ(names(list.remote),
              "origin/main=abc1234>(r) origin/team/fix=1111111>(r) lonely=2222222>(r) HEAD=3333333>(r) ");
    // main has a local branch; a remote name without "/" has no short name.
    EXPECT_EQ(remote_only(list), "team/fix<origin/team/fix ");
}

// The short name is what follows the first "/". "feature" is left out because it exists locally,
// "Feature" stays because case counts, and "upstream/" has no short name to offer.
TEST(WorktreeBranchesParse, TheFirstRemoteWinsAShortName) {
    const BranchList list = worktree_branches_parse(
        "refs/heads/feature\ta\t\n"
        "refs/remotes/origin/feature\tb\t\n"
        "refs/remotes/origin/fix\tc\t\n"
        "refs/remotes/upstream/fix\td\t\n"
        "refs/remotes/upstream/Feature\te\t\n"
        "refs/remotes/upstream/\tf\t\n");
    EXPECT_EQ(remote_only(list), "fix<origin/fix Feature<upstream/Feature ");
}

// Empty lists are written as [] and not null, and "ok" is still true.
TEST(WorktreeBranchesParse, EmptyOutputGivesThreeEmptyLists) {
    EXPECT_EQ(branch_list_json(worktree_branches_parse("")).dump(),
              R"({"ok":true,"local":[],"remote":[],"remoteOnly":[]})");
    EXPECT_EQ(branch_list_json(worktree_branches_parse("refs/heads/a\t1\tb\nrefs/remotes/o/c\t2\t\n")).dump(),
              R"({"ok":true,"local":[{"name":"a","head":"1","upstream":"b","remote":false}],)"
              R"("remote":[{"name":"o/c","head":"2","upstream":"","remote":true}],)"
              R"("remoteOnly":[{"branch":"c","tracking":"o/c"}]})");
}

}  // namespace worktree_test
}  // namespace

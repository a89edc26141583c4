// The filter names read from `git config` and the settings that turn them, fsmonitor and hooks off.
#include <gtest/gtest.h>

#include "core/projects/git_guard.hpp"

using namespace corvanta::core;
using namespace std::string_literals;

namespace {
namespace git_guard_test {

// Covers the path from git's configuration to a guarded command line: the query asks for scopes
// and names, the parser picks the filter names out of the answer, and the argument builder turns
// them into -c settings. The query's options and the parser's format belong together, so a change
// to one needs the other. In this first listing "evil" has two keys but appears once, while "lfs"
// and "site" come only from global and system scope and are left out.
TEST(GitFilterNames, RepositoryScopesAreListedOnceAndTheUsersOwnAreLeft) {
    const std::string listed = "local\0filter.evil.clean\0"s
                               "local\0filter.evil.smudge\0"s
                               "global\0filter.lfs.process\0"s
                               "system\0filter.site.clean\0"s
                               "worktree\0filter.tree.smudge\0"s
                               "command\0filter.passed.clean\0"s
                               // A user's driver that the repository also sets is the repository's.
                               "global\0filter.both.clean\0"s
                               "local\0filter.both.required\0"s;
    EXPECT_EQ(git_filter_names(listed), (std::vector<std::string>{"evil", "tree", "passed", "both"}));
}

TEST(GitFilterNames, NamesKeepDotsSpacesAndCaseAndNoNameConfiguresNothing) {
    // The s suffix keeps the zero bytes; a plain literal would end at the first one.
    const std::string listed = "local\0filter.a.b.clean\0"s
                               "local\0filter.With Space.smudge\0"s
                               "local\0filter.Upper.process\0"s
                               "local\0filter..clean\0"s
                               "local\0filter.clean\0"s
                               "local\0filterx.y.clean\0"s;
    // The name lies between "filter." and the last dot, so "filter.a.b.clean" gives "a.b" and
    // "filter..clean" gives the empty name. "filter.clean" has no room for a name and adds none.
    EXPECT_EQ(git_filter_names(listed), (std::vector<std::string>{"a.b", "With Space", "Upper", ""}));
    EXPECT_TRUE(git_filter_names("").empty());
    // A cut-off answer yields what it holds whole.
    EXPECT_EQ(git_filter_names("local\0filter.cut.clean"s), (std::vector<std::string>{"cut"}));
    // A scope with no name after it is not a record.
    EXPECT_TRUE(git_filter_names("local"s).empty());
}

TEST(GitGuardArguments, EveryRunGoesWithoutFsmonitorAndHooks) {
    auto none = git_guard_arguments({});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, (std::vector<std::string>{"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null"}));
}

TEST(GitGuardArguments, EachFilterLosesItsCommandsAndIsNotRequired) {
    auto guarded = git_guard_arguments({"evil", "a b"});
    ASSERT_TRUE(guarded);
    // The two general settings come first, then four for each filter in the order given.
    // "required" must go off as well, since git treats a required filter without a command as an
    // error.
    const std::vector<std::string> expected{
        "-c", "core.fsmonitor=false",   "-c", "core.hooksPath=/dev/null", "-c", "filter.evil.clean=",
        "-c", "filter.evil.smudge=",    "-c", "filter.evil.process=",     "-c", "filter.evil.required=false",
        "-c", "filter.a b.clean=",      "-c", "filter.a b.smudge=",       "-c", "filter.a b.process=",
        "-c", "filter.a b.required=false"};
    EXPECT_EQ(*guarded, expected);
}

// Git cuts a -c argument at its first equals sign, so "filter.a=b.clean=" would set "filter.a" and
// leave the real filter active. One such name refuses the whole list, even with "fine" beside it.
TEST(GitGuardArguments, ANameGitWouldSplitIsRefused) {
    auto refused = git_guard_arguments({"fine", "a=b"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the repository configures a filter git cannot be told to skip: a=b");
}

TEST(GitFilterQuery, ListsScopesAndNamesSeparatedByNul) {
    // -z matches the zero bytes the parser splits on, and the escaped dot keeps keys such as
    // "filterx.y" out.
    EXPECT_EQ(git_filter_query(),
              (std::vector<std::string>{"config", "-z", "--name-only", "--show-scope", "--get-regexp", "^filter\\."}));
}

}  // namespace git_guard_test
}  // namespace

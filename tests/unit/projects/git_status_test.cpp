// The porcelain status read as branch, counts and changed files, and git's refusal sentence.
#include <gtest/gtest.h>

#include "core/projects/git_status.hpp"

using namespace corvanta::core;

namespace {
namespace git_status_test {

// One row of input text with the values the parser must read from it; both parser tests loop over
// such rows. Lines starting with "## " set the branch and counts, and other lines with visible
// text add to the file count, from which dirty follows. The later tests turn the parsed status
// into JSON and reduce git's error output to one sentence.
struct StatusCase {
    std::string text;
    std::string branch;
    std::uint64_t ahead;
    std::uint64_t behind;
    std::uint64_t files;
};

TEST(GitStatusParse, HeaderGivesBranchAndCounts) {
    // The branch ends before "..." or the bracket, so "feature/x" keeps its slash. With no name to
    // read it becomes "?", except after "No commits yet on", where it stays empty.
    // 18446744073709551615 is 2^64 - 1, the largest count that fits. In the last row the second
    // header puts ahead back to 0.
    const StatusCase cases[] = {
        {"## main...origin/main [ahead 2, behind 1]\n", "main", 2, 1, 0},
        {"## main\n", "main", 0, 0, 0},
        {"## main...origin/main [behind 7]\n", "main", 0, 7, 0},
        {"## feature/x...origin/feature/x\n", "feature/x", 0, 0, 0},
        {"## No commits yet on main\n", "main", 0, 0, 0},
        {"## No commits yet on  \n", "", 0, 0, 0},
        {"## HEAD (no branch)\n", "detached", 0, 0, 0},
        {"## \n", "?", 0, 0, 0},
        {"", "?", 0, 0, 0},
        {"## main...origin/main [gone]\r\n", "main", 0, 0, 0},
        // Digits must follow at once, and a count past 64 bits reads as none.
        {"## main [ahead x3]\n", "main", 0, 0, 0},
        {"## main [ahead 18446744073709551615]\n", "main", 18446744073709551615u, 0, 0},
        {"## main [ahead 18446744073709551616]\n", "main", 0, 0, 0},
        // Every header sets the values again.
        {"## one [ahead 1]\n## two\n", "two", 0, 0, 0},
    };
    for (const StatusCase& test : cases) {
        const GitStatus status = git_status_parse(test.text);
        EXPECT_EQ(status.branch, test.branch) << test.text;
        EXPECT_EQ(status.ahead, test.ahead) << test.text;
        EXPECT_EQ(status.behind, test.behind) << test.text;
        EXPECT_EQ(status.files, test.files) << test.text;
        EXPECT_EQ(status.dirty, test.files > 0) << test.text;
    }
}

TEST(GitStatusParse, EveryNonBlankLineIsOneFile) {
    // A line holding only spaces, a tab or a carriage return is not a file, and a rename is one
    // line and so one file. Entries before the header count too: the header does not reset the
    // file count.
    const StatusCase cases[] = {
        {"## main\n?? new.txt\n M old.txt\n", "main", 0, 0, 2},
        {"## main\n?? new.txt\n M old.txt\n\n\n", "main", 0, 0, 2},
        {"## main\r\n?? a\r\n  \r\n\t\n", "main", 0, 0, 1},
        {"## main\nR  old name -> new name\n", "main", 0, 0, 1},
        {"?? before-header\n## main\n", "main", 0, 0, 1},
        {"##main\n", "?", 0, 0, 1},  // not a header without its space
    };
    for (const StatusCase& test : cases) {
        const GitStatus status = git_status_parse(test.text);
        EXPECT_EQ(status.branch, test.branch) << test.text;
        EXPECT_EQ(status.files, test.files) << test.text;
        EXPECT_EQ(status.dirty, test.files > 0) << test.text;
    }
}

TEST(GitStatusJson, KeysInTheirOrder) {
    // Compared as text, so the order of the keys is fixed along with the values.
    EXPECT_EQ(git_status_json(git_status_parse("## main [ahead 1]\n?? a\n")).dump(),
              R"({"isRepo":true,"branch":"main","ahead":1,"behind":0,"dirty":true,"files":1})");
    EXPECT_EQ(git_status_not_repo().dump(), R"({"isRepo":false})");
    // Both answers say isRepo is false; the extra error key is what tells a failed run from a
    // plain folder.
    EXPECT_EQ(git_status_failed().dump(), R"({"isRepo":false,"error":true})");
}

TEST(GitRefusal, FirstThreeNonEmptyLinesTrimmedAndJoined) {
    // Blank lines are dropped before the three are counted, so "one", "two" and "three" are kept
    // although empty lines stand between them, and "four" is cut. Output with nothing but
    // whitespace gets the fixed sentence.
    const std::pair<std::string, std::string> cases[] = {
        {"fatal: not a git repository\n", "fatal: not a git repository"},
        {"\n\n  one  \r\n\n\ttwo\nthree\nfour\n", "one — two — three"},
        {"only\r\n", "only"},
        {"", "git refused, without saying why"},
        {" \n\r\n\t\n", "git refused, without saying why"},
        {"a\nb", "a — b"},
    };
    for (const auto& [text, sentence] : cases)
        EXPECT_EQ(git_refusal(text), sentence) << text;
}

}  // namespace git_status_test
}  // namespace

// Path equality and containment: the Windows-form rule (case and separators folded) and the exact
// rule for every other path.
#include <gtest/gtest.h>

#include "core/paths.hpp"

using namespace corvanta::core;

namespace {

struct PathCase {
    const char* left;
    const char* right;
    bool expected;
};

TEST(PathEq, WindowsFormFoldsCaseAndSeparatorsOthersCompareExactly) {
    const PathCase cases[] = {
        {R"(C:\work\app)", "c:/work/app/", true},
        {R"(C:\work\app)", R"(C:\work\app\\/)", true},
        {R"(C:\work\app)", R"(C:\work\app\sub)", false},
        {R"(C:\work\app)", R"(C:\work\apple)", false},
        {R"(\\Server\Share\x)", R"(\\server\share\X\)", true},
        {R"(C:\)", "c:/", true},
        {R"(C:\Ärger)", R"(c:\ärger)", true},  // the whole text, not only ASCII
        {R"(C:\x)", "/c:/x", false},
        {"/home/u/app", "/home/u/app/", true},
        {"/home/u/app", "/home/u/app//", true},
        {"/home/u/App", "/home/u/app", false},
        {"/home/u/app", R"(/home/u/app\)", false},  // "\" is part of a Linux file name
        {"//server/share", R"(\\server\share)", false},
        {"/", "/", true},
        {"/", "//", false},  // separators only: kept as they are
        {"relative/dir/", "relative/dir", true},
        {"", "", false},
        {"", "/x", false},
        {"/x", "", false},
    };
    for (const PathCase& test : cases)
        EXPECT_EQ(path_eq(test.left, test.right), test.expected) << test.left << " vs " << test.right;
}

TEST(PathInside, StrictlyBelowTheFolder) {
    const PathCase cases[] = {
        // folder, path
        {R"(C:\work\app)", R"(C:\work\app\sub)", true},
        {R"(C:\work\app)", "c:/WORK/app/sub", true},
        {R"(c:/work/app/)", R"(C:\work\app\sub\deeper)", true},
        {R"(C:\work\app)", R"(C:\work\apple)", false},
        {R"(C:\work\app)", R"(C:\work\app\)", false},  // only the separator follows
        {R"(C:\work\app)", R"(C:\work\app)", false},
        {R"(C:\)", R"(C:\work)", true},
        {R"(C:\Ä)", R"(C:\ä\x)", false},  // only ASCII letters ignore case here
        {"/home/u/app", "/home/u/app/sub", true},
        {"/home/u/app/", "/home/u/app/sub", true},
        {"/home/u/app", "/home/u/apple", false},
        {"/home/u/app", "/home/u/App/sub", false},
        {"/home/u/app", "/home/u/app/", false},
        {"/home/u/app", R"(/home/u/app\sub)", false},
        {"/", "/home", true},
        {"/", "/", false},
        {"", "/x", false},
        {"/x", "", false},
    };
    for (const PathCase& test : cases)
        EXPECT_EQ(path_inside(test.left, test.right), test.expected) << test.right << " in " << test.left;
}

}  // namespace

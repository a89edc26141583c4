// Folder keys of the watch table and the folder and name of a watched file.
#include <gtest/gtest.h>

#include "core/projects/watch_path.hpp"

using namespace corvanta::core;

namespace {
namespace watch_path_test {

// Checks two helpers that work on path texts: a key that is the same for different spellings of
// one folder, and a split into folder and last name. Keys are compared with one another and not
// with a literal, so their inner form may change as long as equal components give equal keys.
TEST(WatchPathKey, ComponentsCountNotHowTheyAreWritten) {
    struct Case {
        const char* left;
        const char* right;
        bool same;
    };
    const Case cases[] = {
        {"/home/u/docs", "/home/u/docs/", true},
        {"/home/u/docs", "/home//u///docs", true},
        {"/home/u/docs", "/home/./u/docs/.", true},
        {"/home/u/docs", "//home/u/docs", true},
        {"/", "///", true},
        {"/home/u/Docs", "/home/u/docs", false},      // case counts
        {"/home/u/../docs", "/home/docs", false},     // ".." is not resolved: it may cross a link
        {"/home/u/docs", "home/u/docs", false},       // rooted and relative differ
        {"/home/u/docs", "/home/u/docs\\", false},    // "\" belongs to a Linux name
    };
    for (const Case& c : cases)
        EXPECT_EQ(watch_path_key(c.left) == watch_path_key(c.right), c.same) << c.left << " vs " << c.right;
}

// The folder keeps its spelling, doubled slashes and "." included, so it still has to go through a
// key before it is compared. A path ending in ".." does split, but with an empty name, which
// callers must tell apart from a failed split.
TEST(WatchPathSplit, FolderAsWrittenAndLastName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/home/u/notes.md", "/home/u", "notes.md"},
        {"/notes.md", "/", "notes.md"},
        {"/home//u//notes.md", "/home//u", "notes.md"},
        {"/home/u/sub/", "/home/u", "sub"},
        {"/home/u/./notes.md", "/home/u/.", "notes.md"},
        {"docs/notes.md", "docs", "notes.md"},
        {"/home/u/..", "/home/u", ""},
    };
    for (const Case& c : cases) {
        const auto split = watch_path_split(c.path);
        // ASSERT ends the test here, since the next lines dereference the split.
        ASSERT_TRUE(split.has_value()) << c.path;
        EXPECT_EQ(split->folder, c.folder) << c.path;
        EXPECT_EQ(split->name, c.name) << c.path;
    }
}

// A bare name and "./notes.md" both count as having no folder, so the result is nullopt and not a
// folder of ".".
TEST(WatchPathSplit, PathsWithoutAFolder) {
    for (const char* path : {"", "/", "//", "notes.md", "./notes.md", "."})
        EXPECT_FALSE(watch_path_split(path).has_value()) << path;
}

}  // namespace watch_path_test
}  // namespace

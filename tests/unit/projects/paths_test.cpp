// Path equality and containment: the Windows-form rule (case and separators folded) and the exact
// rule for every other path.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/base/json.hpp"
#include "core/projects/paths.hpp"

using namespace corvanta::core;

namespace {
namespace paths_test {

// Runs the path helpers over literal texts and compares each result with a written-out answer; the
// last test takes its rows from a JSON fixture instead. Equality and containment share one row
// type, whose left text is passed as first argument and right as second, so for containment left
// is the folder. The later tests cover the text-changing helpers: normalising, trimming,
// stripping, rebasing, naming and joining. Rows are checked with EXPECT, so one failing row does
// not hide those after it.
struct PathCase {
    const char* left;
    const char* right;
    bool expected;
};

// The beginning of a text decides its form: a drive letter with a colon or two backslashes make it
// Windows form, whereas "//server" and "/c:/x" do not. Trailing separators are ignored in both
// forms, but an empty text equals nothing, not even another empty text.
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

// A match needs the folder, then a separator, then at least one more character. `C:\work\apple`
// starts with `C:\work\app`, but the next character is "p", so it is a sibling. A root such as "/"
// already ends in its separator, so "/home" counts as below it. Unlike path_eq, which folds `Ä`
// and `ä`, this check tells them apart.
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

// Normalising changes separators and nothing else: letter case, "." components and doubled or
// trailing slashes stay as they were.
TEST(PathNorm, OnlyWindowsFormTextsTurnTheirSlashes) {
    EXPECT_EQ(path_norm("C:/Work/app"), R"(C:\Work\app)");
    EXPECT_EQ(path_norm(R"(\\srv/share/x)"), R"(\\srv\share\x)");
    EXPECT_EQ(path_norm("//srv/share/x"), "//srv/share/x");
    EXPECT_EQ(path_norm("/home/u/a/./b//"), "/home/u/a/./b//");
    // A drive root loses its separator, while a text made of separators alone is kept, as trimming
    // it would leave nothing.
    EXPECT_EQ(path_trimmed(R"(C:\)"), "C:");
    EXPECT_EQ(path_trimmed(R"(\)"), R"(\)");
    EXPECT_EQ(path_trimmed("/home/u/"), "/home/u");
}

TEST(PathEqOrInside, TheFolderItselfOrBelowIt) {
    EXPECT_TRUE(path_eq_or_inside(R"(C:\Work)", R"(C:\Work)"));
    // The trailing separator adds no component, so this passes as the folder itself, not as
    // something below it.
    EXPECT_TRUE(path_eq_or_inside(R"(C:\Work)", R"(C:\Work\)"));
    EXPECT_TRUE(path_eq_or_inside("/w", "/w/a"));
    EXPECT_FALSE(path_eq_or_inside(R"(C:\Work)", R"(C:\Workshop)"));
    EXPECT_FALSE(path_inside(R"(C:\Work\)", R"(C:\Work)"));
}

// The result is what remains of the first text in its own spelling, with the leading separator
// still on it: `C:\WORK\app` without `c:\work` leaves `\app`. No match gives nullopt, which
// differs from an empty remainder.
TEST(PathStripPrefix, FoldsAsciiOnlyForWindowsPrefixes) {
    EXPECT_EQ(path_strip_prefix(R"(C:\WORK\app)", R"(c:\work)"), R"(\app)");
    EXPECT_EQ(path_strip_prefix("abc", ""), "abc");
    EXPECT_EQ(path_strip_prefix(R"(C:\ärger)", R"(C:\Ä)"), std::nullopt);
    EXPECT_EQ(path_strip_prefix("/Home/u", "/home"), std::nullopt);
    EXPECT_EQ(path_strip_prefix("/home", "/home/u"), std::nullopt);
}

// The remainder after the old root is put behind the new root, whose trailing separator is dropped
// first. "c:/work/app/src" moved from `C:\Work\app` to `D:\New\app\` keeps `\src` and becomes
// `D:\New\app\src`. The folder itself becomes the bare new root.
TEST(PathRebase, RewritesOnlyTheMovedFolderAndWhatIsBelowIt) {
    struct Case {
        const char* path;
        const char* old_root;
        const char* new_root;
        // nullopt means the path is outside the moved folder and has no new place; an empty path
        // gives the same answer.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"c:/work/app/src", R"(C:\Work\app)", R"(D:\New\app\)", std::string(R"(D:\New\app\src)")},
        {R"(C:\Work\app)", R"(c:\work\app\)", R"(D:\x)", std::string(R"(D:\x)")},
        {R"(C:\Work\apple)", R"(C:\Work\app)", R"(D:\x)", std::nullopt},
        {"/w/app/src/a.rs", "/w/app", "/w/renamed/", std::string("/w/renamed/src/a.rs")},
        {"/w/app/", "/w/app", "/w/b", std::string("/w/b")},
        {"/w/App/src", "/w/app", "/w/b", std::nullopt},
        {"", "/w", "/x", std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(path_rebase(test.path, test.old_root, test.new_root), test.expected) << test.path;
}

// A drive and a `\\srv\share` pair are roots and give no name. A final "." is skipped, so
// "/home/u/app/." still gives "app", but a final ".." gives an empty name instead of falling back
// to "u".
TEST(PathNameText, LastNormalComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(C:\Work\app\)", "app"}, {R"(C:\)", ""},        {"C:", ""},          {"/home/u/app/", "app"},
        {"/home/u/app/.", "app"},   {"/home/u/..", ""},    {"/", ""},           {"", ""},
        {R"(\\srv\share)", ""},     {R"(\\srv\share\p)", "p"}, {R"(/a/b\c)", R"(b\c)"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(path_name_text(path), name) << path;
}

// A separator is added just where the parent does not end in one, and the parent's text is kept:
// "C:/w/" stays with forward slashes although it is Windows form.
TEST(PathJoin, AddsTheSeparatorOfTheParentsForm) {
    EXPECT_EQ(path_join("/w", "a"), "/w/a");
    EXPECT_EQ(path_join("/w/", "a"), "/w/a");
    EXPECT_EQ(path_join(R"(C:\w)", "a"), R"(C:\w\a)");
    EXPECT_EQ(path_join("C:/w/", "a"), "C:/w/a");
}

// The page keeps its own copy of these rules; both are held to this one table.
TEST(PathRules, SharedTableWithThePage) {
    // CORVANTA_SOURCE_DIR has to be defined by the build as a string. If the file cannot be read,
    // the text stays empty, which is not valid JSON.
    std::ifstream file(std::string(CORVANTA_SOURCE_DIR) + "/tests/fixtures/path-cases.json");
    std::stringstream text;
    text << file.rdbuf();
    const Json table = Json::parse(text.str());
    // Turns nullopt into JSON null, so the table can tell "no result" from an empty string.
    auto optional_json = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); };
    // Rows list the arguments in call order and the expected result last, so its index equals the
    // number of arguments: 1 here, 3 for rebase.
    for (const Json& row : table["norm"])
        EXPECT_EQ(path_norm(row[0].get<std::string>()), row[1]) << row.dump();
    for (const Json& row : table["eq"])
        EXPECT_EQ(path_eq(row[0].get<std::string>(), row[1].get<std::string>()), row[2]) << row.dump();
    for (const Json& row : table["inside"])
        EXPECT_EQ(path_inside(row[0].get<std::string>(), row[1].get<std::string>()), row[2]) << row.dump();
    for (const Json& row : table["eqOrInside"])
        EXPECT_EQ(path_eq_or_inside(row[0].get<std::string>(), row[1].get<std::string>()), row[2]) << row.dump();
    for (const Json& row : table["stripPrefix"])
        EXPECT_EQ(optional_json(path_strip_prefix(row[0].get<std::string>(), row[1].get<std::string>())), row[2])
            << row.dump();
    for (const Json& row : table["rebase"])
        EXPECT_EQ(optional_json(path_rebase(row[0].get<std::string>(), row[1].get<std::string>(),
                                            row[2].get<std::string>())),
                  row[3])
            << row.dump();
    for (const Json& row : table["nameText"])
        EXPECT_EQ(path_name_text(row[0].get<std::string>()), row[1]) << row.dump();
    // An empty list would make its loop run zero times and pass without checking anything.
    EXPECT_GT(table["eq"].size(), 0u);
}

}  // namespace paths_test
}  // namespace

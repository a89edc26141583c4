// The project name rules, in the order they are checked.
#include <gtest/gtest.h>

#include "core/projects/names.hpp"

using namespace corvanta::core;

namespace {
namespace names_test {

// One typed name and its expected outcome. Validation returns a variant: the cleaned name as a
// string, or a problem with a sentence and a code. The table loop uses the code field to decide
// which of the two to demand. Cleaning changes what later rules see, so both the order of the
// rules and the cleaned text matter.
struct NameCase {
    std::string typed;
    std::string expected;  // the cleaned name, or the sentence
    const char* code;      // nullptr when the name passes
};

TEST(ProjectNameValidate, FirstBrokenRuleDecides) {
    const std::string slashes = "a project name is one folder, not a path — no slashes";
    const std::string hidden = "a name starting with a dot is hidden, so the project would not show in the sidebar";
    const std::string control = "that name has something in it a folder name cannot hold";
    // "." and ".." are caught before trailing dots are removed, or they would get the "nothing in
    // that name" sentence that "..." gets. "lpt9." is cleaned first and then refused as "lpt9".
    // Reserved names match whole and in any case, so "con.txt", "com0" and "lpt10" pass. A tab at
    // the edge is trimmed, but inside the name it is refused. With several forbidden characters
    // the first is named: "a|b<c" reports the bar.
    const NameCase cases[] = {
        {"  My App  ", "My App", nullptr},
        {"app.", "app", nullptr},
        {"app . ", "app", nullptr},
        {"", "give the project a name", "ENONAME"},
        {"   ", "give the project a name", "ENONAME"},
        {".", "a project cannot be called . or ..", "EBADNAME"},
        {"..", "a project cannot be called . or ..", "EBADNAME"},
        {"...", "there is nothing in that name a folder can be called", "EBADNAME"},
        {". .", "there is nothing in that name a folder can be called", "EBADNAME"},
        {"a/b", slashes, "EBADNAME"},
        {"a\\b", slashes, "EBADNAME"},
        {"a:b", "a folder name cannot contain :", "EBADNAME"},
        {"a|b<c", "a folder name cannot contain |", "EBADNAME"},
        {"a\tb", control, "EBADNAME"},
        {"a\u0085b", control, "EBADNAME"},
        {"\ta", "a", nullptr},
        {"a\u00a0b", "a\u00a0b", nullptr},
        {".env", hidden, "EBADNAME"},
        {".git", hidden, "EBADNAME"},
        {std::string(64, 'x'), std::string(64, 'x'), nullptr},
        {std::string(65, 'x'), "that name is longer than 64 characters", "EBADNAME"},
        {"CON", "CON is a reserved Windows name", "EBADNAME"},
        {"nul", "nul is a reserved Windows name", "EBADNAME"},
        {"Com7", "Com7 is a reserved Windows name", "EBADNAME"},
        {"lpt9.", "lpt9 is a reserved Windows name", "EBADNAME"},
        {"com0", "com0", nullptr},
        {"lpt10", "lpt10", nullptr},
        {"con.txt", "con.txt", nullptr},
        {"console", "console", nullptr},
        {"Node_Modules", "Node_Modules is a folder the scan skips, so the project would not show in the sidebar",
         "EBADNAME"},
        {"BUILD", "BUILD is a folder the scan skips, so the project would not show in the sidebar", "EBADNAME"},
    };
    for (const NameCase& test : cases) {
        auto result = project_name_validate(test.typed);
        if (!test.code) {
            // Ends the test on the wrong alternative, since std::get would throw on it.
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << test.typed;
            EXPECT_EQ(std::get<std::string>(result), test.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<NameProblem>(result)) << test.typed;
            EXPECT_EQ(std::get<NameProblem>(result).error, test.expected) << test.typed;
            EXPECT_EQ(std::get<NameProblem>(result).code, test.code) << test.typed;
        }
    }
}

// "é" takes two bytes in UTF-8, so 64 of them are 128 bytes and still pass; the 65th character
// breaks the limit.
TEST(ProjectNameValidate, LengthCountsCharactersNotBytes) {
    std::string accented;
    for (int i = 0; i < 64; ++i)
        accented += "é";
    EXPECT_TRUE(std::holds_alternative<std::string>(project_name_validate(accented)));
    EXPECT_TRUE(std::holds_alternative<NameProblem>(project_name_validate(accented + "é")));
}

}  // namespace names_test
}  // namespace

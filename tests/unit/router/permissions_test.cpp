// The grant of the shell's built-in functions: which functions, which windows, which origin.
#include <gtest/gtest.h>

#include <map>

#include "core/router/permissions.hpp"

using namespace corvanta::core;

namespace {
namespace permissions_test {

// Checks who may call the shell's built-in functions: a call passes only if the function is
// granted, the window label fits one of the grant's patterns and the page is of the local origin.
// The first tests ask builtin_permitted about chosen names, the next run it over the grant and
// refusal tables, and the last ones check the tables' shape, the refusal text and the label
// patterns that the grants rely on.
TEST(BuiltinPermitted, DashboardAndPopoutsOfTheLocalOriginGetTheGrantedFunctions) {
    for (const char* label : {"main", "popout-7", "popout-123"}) {
        EXPECT_TRUE(builtin_permitted("clipboard_read_text", label, true)) << label;
        EXPECT_TRUE(builtin_permitted("clipboard_read_image", label, true)) << label;
        EXPECT_TRUE(builtin_permitted("event_listen", label, true)) << label;
        EXPECT_TRUE(builtin_permitted("window_internal_toggle_maximize", label, true)) << label;
        EXPECT_FALSE(builtin_permitted("clipboard_write_html", label, true)) << label;
        EXPECT_FALSE(builtin_permitted("window_toggle_maximize", label, true)) << label;
        EXPECT_FALSE(builtin_permitted("window_set_size", label, true)) << label;
        EXPECT_FALSE(builtin_permitted("window_close", label, true)) << label;
    }
}

// Labels are compared whole and with case, so "main2", "xmain" and "Main" all fail, and "popout"
// fails because the pattern needs its hyphen. The local origin flag is required even for a window
// that would otherwise pass.
TEST(BuiltinPermitted, OtherWindowsRemotePagesAndUnknownFunctionsAreRefused) {
    for (const char* label : {"settings", "Main", "main2", "xmain", "popout", "Popout-7", ""})
        EXPECT_FALSE(builtin_permitted("clipboard_read_text", label, true)) << label;
    EXPECT_FALSE(builtin_permitted("clipboard_read_text", "main", false));
    EXPECT_FALSE(builtin_permitted("event_listen", "popout-1", false));
    // A name one letter short, one in another case, and settings_get, which is a router command
    // and not a built-in, are refused alike.
    for (const char* function : {"", "clipboard_read_tex", "Clipboard_read_text", "settings_get", "plugin:x|y"})
        EXPECT_FALSE(builtin_permitted(function, "main", true)) << function;
}

// Walks both tables, so a new entry is covered without a change here. A function listed in both
// would fail, since it cannot be permitted and refused in "main" at once.
TEST(BuiltinPermitted, EveryGrantedFunctionOnlyWhereGrantedAndEveryRefusedOneNowhere) {
    for (const BuiltinGrant& grant : builtin_grant_table()) {
        EXPECT_TRUE(builtin_permitted(grant.function, "main", true)) << grant.function;
        EXPECT_TRUE(builtin_permitted(grant.function, "popout-2", true)) << grant.function;
        EXPECT_FALSE(builtin_permitted(grant.function, "main", false)) << grant.function;
        EXPECT_FALSE(builtin_permitted(grant.function, "settings", true)) << grant.function;
    }
    for (const BuiltinFunction& refused : builtin_refused_functions())
        EXPECT_FALSE(builtin_permitted(refused.name, "main", true)) << refused.name;
}

TEST(BuiltinGrantTable, NinetyFiveFunctionsByAreaSortedByName) {
    const auto table = builtin_grant_table();
    ASSERT_EQ(table.size(), 95u);
    std::map<BuiltinArea, int> per_area;
    for (std::size_t i = 0; i < table.size(); ++i) {
        ++per_area[table[i].area];
        EXPECT_EQ(table[i].origin, PageOrigin::Local);
        // Must stop the test on failure, because the next lines index both windows.
        ASSERT_EQ(table[i].windows.size(), 2u);
        EXPECT_EQ(table[i].windows[0], "main");
        EXPECT_EQ(table[i].windows[1], "popout-*");
        if (i > 0) {
            // Strictly less, over the whole table and not per area, so a duplicate name fails as
            // well as a misplaced one.
            EXPECT_LT(table[i - 1].function, table[i].function);
        }
    }
    const std::map<BuiltinArea, int> expected = {
        {BuiltinArea::Application, 8}, {BuiltinArea::Events, 4}, {BuiltinArea::Images, 5},
        {BuiltinArea::Resources, 1}, {BuiltinArea::Menus, 22}, {BuiltinArea::Paths, 8},
        {BuiltinArea::Tray, 12}, {BuiltinArea::Webviews, 4}, {BuiltinArea::Windows, 28},
        {BuiltinArea::Clipboard, 3},
    };
    // Map equality needs the same keys too, so a grant in an area not named above fails. The
    // counts add up to the 95 entries, and a new grant has to change both numbers.
    EXPECT_EQ(per_area, expected);

    // Whole areas stay out of the grant.
    std::map<BuiltinArea, int> refused_per_area;
    for (const BuiltinFunction& refused : builtin_refused_functions())
        ++refused_per_area[refused.area];
    // An area without refused functions reads as 0 through operator[] and fails. None of these
    // four is among the granted areas above.
    for (BuiltinArea area : {BuiltinArea::Dialogs, BuiltinArea::Shortcuts, BuiltinArea::Notifications,
                             BuiltinArea::Opener})
        EXPECT_GT(refused_per_area[area], 0);
}

TEST(AclRefusal, NamesTheFunction) {
    EXPECT_EQ(acl_refusal("clipboard_write_html"), "Command clipboard_write_html not allowed by ACL");
}

// The star may match nothing, so "popout-*" fits "popout-", and text on either side of it must
// still fit the label's ends. In "a*a" one letter cannot serve as both ends, so "a" fails. For
// "abaa" the star has to take "ba", which means the matcher must try again after stopping at the
// earlier "a".
TEST(WindowLabelMatches, StarMatchesAnyRunOverTheWholeLabel) {
    const struct {
        const char* pattern;
        const char* label;
        bool matches;
    } cases[] = {
        {"main", "main", true},
        {"main", "mainx", false},
        {"main", "", false},
        {"popout-*", "popout-7", true},
        {"popout-*", "popout-", true},
        {"popout-*", "popout", false},
        {"popout-*", "xpopout-7", false},
        {"*", "", true},
        {"**", "x", true},
        {"*-*", "popout-7", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"a*a", "a", false},
        {"a*a", "abaa", true},  // the first "a" after "*" is not the last one
    };
    for (const auto& test : cases)
        EXPECT_EQ(window_label_matches(test.pattern, test.label), test.matches)
            << test.pattern << " ~ " << test.label;
}

}  // namespace permissions_test
}  // namespace

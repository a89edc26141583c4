// The application menu's update label, its items and the shortcuts it leaves to the page.
#include <gtest/gtest.h>

#include "core/menu/menu.hpp"
#include "core/settings/keymap.hpp"

using namespace corvanta::core;

namespace {
namespace menu_test {

// Checks the application menu as data, without a window. The updater's status becomes a label with
// an enabled flag, and that label goes into the menu model. The signature reduces a label to one
// string, so two labels can be compared for a visible change. Shortcuts that the page handles
// itself are shown in the menu but marked as left to the page.
TEST(MenuUpdateLabel, FollowsTheUpdaterState) {
    // A status that is not an object, or whose state is missing, not a string or unknown, falls
    // back to the plain check label. A disabled message loses its trailing dots, so "..." leaves
    // an empty label. Without a version, downloading has its own wording, while ready keeps a bare
    // v.
    const std::pair<Json, UpdateLabel> cases[] = {
        {Json("idle"), {"Check for updates…", true}},
        {Json::object(), {"Check for updates…", true}},
        {{{"state", 5}}, {"Check for updates…", true}},
        {{{"state", "checking"}}, {"Checking for updates…", false}},
        {{{"state", "downloading"}, {"percent", 40}}, {"Downloading update…", false}},
        {{{"state", "downloading"}, {"version", "1.2.0"}, {"percent", 80}}, {"Downloading v1.2.0…", false}},
        {{{"state", "ready"}, {"version", "1.2.0"}}, {"Restart to install v1.2.0…", true}},
        {{{"state", "ready"}}, {"Restart to install v…", true}},
        {{{"state", "error"}, {"message", "boom"}}, {"Update check failed — try again", true}},
        {{{"state", "disabled"}, {"message", "Update checks are off."}}, {"Update checks are off", false}},
        {{{"state", "disabled"}, {"message", "..."}}, {"", false}},
        {{{"state", "disabled"}}, {"Updates are unavailable", false}},
        {{{"state", "later"}}, {"Check for updates…", true}},
    };
    for (const auto& [status, label] : cases)
        EXPECT_EQ(menu_update_label(status), label) << status.dump();
    // Progress from 40 to 80 percent does not show in the label, so the signature must stay the
    // same.
    Json first{{"state", "downloading"}, {"version", "1.2.0"}, {"percent", 40}};
    Json second{{"state", "downloading"}, {"version", "1.2.0"}, {"percent", 80}};
    EXPECT_EQ(menu_signature(menu_update_label(first)), menu_signature(menu_update_label(second)));
    // The signature is the text, a NUL and the flag as a word.
    EXPECT_EQ(menu_signature({"Checking for updates…", false}), std::string("Checking for updates…") + std::string(1, '\0') + "false");
}

TEST(MenuModel, ItemsInOrderWithThePageKeysOnlyShown) {
    // The two flags are the check marks of plugin-bar and activity-chip, read back further down.
    auto model = menu_model({"Check for updates…", true}, true, false);
    ASSERT_EQ(model.size(), 3u);
    std::vector<std::string> seen;
    for (const auto& submenu : model) {
        seen.push_back(submenu.text + ":");
        for (const auto& entry : submenu.entries) {
            if (entry.kind == MenuEntry::Kind::Separator)
                seen.push_back("-");
            else
                seen.push_back(entry.id + (entry.accel.empty() ? "" : " " + entry.accel) +
                               (entry.accel_to_page ? " (page)" : ""));
        }
    }
    // zoom-in shows Ctrl++, which is not among the page's chords, so it lacks the page mark its
    // two neighbours carry. The page's own chord is Ctrl+=.
    const std::vector<std::string> expected{
        "Corvanta:", "settings Ctrl+,", "update", "-", "support", "-", "reload F5", "devtools F12", "-", "quit",
        "Edit:", "copy", "paste",
        "View:", "plugin-bar", "activity-chip", "-", "zoom-reset Ctrl+0 (page)", "zoom-in Ctrl++",
        "zoom-out Ctrl+- (page)", "-", "fullscreen F11"};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(model[2].entries[0].checked);
    EXPECT_FALSE(model[2].entries[1].checked);
    EXPECT_EQ(model[0].entries[0].text, "Settings…");
    // Separators take up an index too, so zoom-reset is entry 3.
    EXPECT_EQ(model[2].entries[3].text, "Actual size");
}

TEST(MenuModel, OnlyDefaultChordsOfThePageAreItsKeys) {
    // The count is pinned, so adding or removing a command must change this number as well.
    EXPECT_EQ(keymap_commands().size(), 38u);
    for (const char* chord : {"Ctrl+0", "Ctrl+-", "Ctrl+=", "Ctrl+Shift+P", "Ctrl+Tab"})
        EXPECT_TRUE(menu_accel_is_page_key(chord)) << chord;
    for (const char* chord : {"Ctrl++", "Ctrl+,", "F5", "F11", "F12", ""})
        EXPECT_FALSE(menu_accel_is_page_key(chord)) << chord;
}

}  // namespace menu_test
}  // namespace

// Forgetting a project in the settings, the two menu flags and a saved monitor placement.
#include <gtest/gtest.h>

#include "core/settings/readers.hpp"

using namespace corvanta::core;

namespace {
namespace readers_test {

// Feeds small JSON settings to settings_forget_project, the two flag readers and
// display_pos_parse, and checks their results. Each settings text goes through parsed first, so
// wrong types and missing keys reach the functions as ordinary JSON values. Forgetting returns a
// patch with the changed top-level keys and not the whole settings, and several checks compare its
// dumped text because key order counts. The flag readers and the position parser answer wrongly
// typed input with a default or with no value.
Json parsed(const char* text) { return Json::parse(text); }

TEST(ForgetProject, WindowsPathInAnotherCaseAndItsSubfolderGoSiblingAndNonStringStay) {
    // Case, slash direction and the trailing slash are ignored for a Windows path. "C:\work\apple"
    // shares the text prefix but not a whole folder name, so it stays.
    const Json settings = parsed(R"({"pinned": ["c:/work/app/", "C:\\work\\app\\sub", "C:\\work\\apple", 7]})");
    EXPECT_EQ(settings_forget_project(settings, R"(C:\work\app)").dump(),
              R"({"pinned":["C:\\work\\apple",7]})");
}

// Keys in an order unlike the patch's, so the patch's own order shows.
const char* const every_key = R"({
  "workspaces": [
    5,
    {"name": "w1", "lastProject": "/home/u/app", "terminals": [
      {"path": "/home/u/other", "title": "keep"},
      {"path": 3, "doc": "/home/u/app/notes.md"},
      "not a tile",
      {"worktree": "/home/u/app/.wt/feature"}
    ], "after": 1},
    {"name": "w2", "lastProject": "/home/u/other", "terminals": [{"path": "/home/u/other"}]}
  ],
  "studioDisplays": "not an object",
  "createdProjects": ["/home/u/app/"],
  "projectStartup": {"/home/u/zed": "a", "/home/u/app": "b", "/home/u/mid": "c", "/home/u/app/sub": "d"},
  "recentRoots": ["/home/u/app"],
  "pinned": ["/home/u/apple", "/home/u/app", null],
  "hidden": ["/home/u/other"],
  "recents": {"/home/u/app": 1},
  "studioLinks": {"/home/u/App": 1, "/home/u/app": 2},
  "openProjects": ["/home/u/app/sub"]
})";

TEST(ForgetProject, PatchHoldsOnlyChangedKeysInTheFixedOrder) {
    // The path sits under ten keys here, but recentRoots and recents are not in the patch although
    // both hold it. The hidden list and the malformed studioDisplays are left out because nothing
    // in them changes.
    const Json patch = settings_forget_project(parsed(every_key), "/home/u/app");
    // Paths starting with a slash are compared with case, so "/home/u/App" survives. A tile goes
    // when its path, doc or worktree lies in the project, even if its path is the number 3. A
    // matching lastProject becomes null instead of being removed, which keeps its place between
    // name and terminals.
    const Json expected = parsed(R"({
      "pinned": ["/home/u/apple", null],
      "openProjects": [],
      "createdProjects": [],
      "projectStartup": {"/home/u/zed": "a", "/home/u/mid": "c"},
      "studioLinks": {"/home/u/App": 1},
      "workspaces": [
        5,
        {"name": "w1", "lastProject": null, "terminals": [
          {"path": "/home/u/other", "title": "keep"},
          "not a tile"
        ], "after": 1},
        {"name": "w2", "lastProject": "/home/u/other", "terminals": [{"path": "/home/u/other"}]}
      ]
    })");
    // Text comparison: key order inside the patch and inside each workspace is part of the result.
    EXPECT_EQ(patch.dump(2), expected.dump(2));
}

TEST(ForgetProject, NothingToForgetGivesAnEmptyPatch) {
    const Json settings = parsed(every_key);
    EXPECT_EQ(settings_forget_project(settings, "/home/u/elsewhere"), Json::object());
    EXPECT_EQ(settings_forget_project(settings, ""), Json::object());
    // An empty path must match neither an empty entry nor act as the parent of "/x".
    EXPECT_EQ(settings_forget_project(parsed(R"({"pinned": ["", "/x"], "hidden": [""]})"), ""), Json::object());
    EXPECT_EQ(settings_forget_project(parsed(R"({"workspaces": []})"), "/x"), Json::object());
    // Settings that are an array have no keys to look up, so the "/x" inside is not found.
    EXPECT_EQ(settings_forget_project(parsed(R"([["/x"]])"), "/x"), Json::object());
}

TEST(ForgetProject, WorkspacesChangeOnlyThroughLastProjectOrTiles) {
    // Forgetting /y empties the first workspace's tiles and copies the second as it is; forgetting /q
    // changes nothing, since a lastProject that is no string never matches.
    const Json untouched = parsed(R"({"workspaces": [{"lastProject": 4, "terminals": [{"doc": "/y/z"}]},
                                                     {"lastProject": "/x/sub", "terminals": "none"}]})");
    // The one tile matches through its doc, "/y/z", which is enough to put the whole workspaces
    // list into the patch.
    const Json patch = settings_forget_project(untouched, "/y");
    EXPECT_EQ(patch.dump(), R"({"workspaces":[{"lastProject":4,"terminals":[]},)"
                            R"({"lastProject":"/x/sub","terminals":"none"}]})");
    EXPECT_EQ(settings_forget_project(untouched, "/q"), Json::object());
}

TEST(SettingsFlags, OnlyTheValueTrueHides) {
    // One expected value serves both readers, so each row sets both keys alike or leaves both out.
    const struct {
        const char* settings;
        bool hidden;
    } cases[] = {
        {R"({"pluginBarHidden": true, "activityChipHidden": true})", true},
        {R"({"pluginBarHidden": "true", "activityChipHidden": 1})", false},
        {R"({"pluginBarHidden": null, "activityChipHidden": false})", false},
        {R"({})", false},
        {R"([true])", false},
    };
    for (const auto& test : cases) {
        const Json settings = parsed(test.settings);
        EXPECT_EQ(plugin_bar_hidden(settings), test.hidden) << test.settings;
        EXPECT_EQ(activity_chip_hidden(settings), test.hidden) << test.settings;
    }
    // The rows above would still pass if the chip reader looked at the plugin bar's key; this line
    // tells them apart.
    EXPECT_FALSE(activity_chip_hidden(parsed(R"({"pluginBarHidden": true})")));
}

TEST(DisplayPosParse, IdMustBeASignedSixtyFourBitIntegerCoordinatesAnyNumber) {
    // A member of the wrong type becomes 0 without rejecting the object. 9223372036854775808 is
    // one above the signed maximum and also gives 0, not a wrapped negative number, while both
    // ends of the signed range are kept.
    const struct {
        const char* value;
        std::int64_t id;
        double x, y;
    } cases[] = {
        {R"({"id": -3, "x": 10, "y": 2.5})", -3, 10.0, 2.5},
        {R"({"id": 1.5})", 0, 0.0, 0.0},
        {R"({})", 0, 0.0, 0.0},
        {R"({"id": "3", "x": "1", "y": true})", 0, 0.0, 0.0},
        {R"({"id": 9223372036854775807, "x": -0.5, "y": 1e3})", INT64_MAX, -0.5, 1000.0},
        {R"({"id": 9223372036854775808})", 0, 0.0, 0.0},
        {R"({"id": -9223372036854775808})", INT64_MIN, 0.0, 0.0},
    };
    for (const auto& test : cases) {
        const Json value = parsed(test.value);
        const auto position = display_pos_parse(&value);
        // Stops here on an empty result, since the lines below dereference it.
        ASSERT_TRUE(position) << test.value;
        EXPECT_EQ(position->id, test.id) << test.value;
        EXPECT_EQ(position->x, test.x) << test.value;
        EXPECT_EQ(position->y, test.y) << test.value;
    }
    // A value that is no object gives no position at all, unlike {}, which gives one filled with
    // zeros.
    for (const char* text : {"null", R"("display")", "[1, 2, 3]", "4"}) {
        const Json value = parsed(text);
        EXPECT_FALSE(display_pos_parse(&value)) << text;
    }
    EXPECT_FALSE(display_pos_parse(nullptr));
}

}  // namespace readers_test
}  // namespace

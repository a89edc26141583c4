// The settings record: defaults, what a file text gives, completion at load and the file text.
#include <gtest/gtest.h>

#include "core/settings/settings.hpp"

using namespace corvanta::core;

namespace {
namespace settings_test {

// Follows a settings record from file text to file text: settings_parse accepts or refuses the
// text, settings_complete fills in what is absent, and settings_file_text writes the record out.
// Key order is checked along the way, either through keys_of or by comparing dumped text, since
// keys from the file must keep their places. The quickOpen and window objects are repaired member
// by member, while other present keys keep their values even when the type is wrong.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The order is part of the expectation: it is both the order of a fresh record and the order in
// which missing keys are appended, so a new default must be added here at its own position.
const std::vector<std::string> table_keys = {
    "root",        "shell",        "pinned",       "hidden",          "openProjects",
    "collapsedGroups", "columns",  "fontSize",     "history",         "startup",
    "projectStartup",  "startupRecent", "accounts", "accountDefault", "projectAccounts",
    "showHidden",  "bellNotify",   "seenNotes",    "planMode",        "rojoChord",
    "plugins",     "worktreeRoot", "searchEngine", "quickOpen",       "window",
    "zoom",        "opacity",      "opacityFaded", "opacityHotkey",
};

// Text that settings_parse refuses is treated as an empty object, so the result then consists of
// defaults alone.
Json completed(const char* file_text, const std::string& root = "/home/u/code") {
    std::optional<Json> parsed = settings_parse(file_text);
    return settings_complete(parsed ? *parsed : Json::object(), root);
}

TEST(SettingsDefaults, FileTextOfTheDefaultsIsExact) {
    EXPECT_EQ(keys_of(settings_defaults("")), table_keys);
    // The text is indented by two spaces and ends at the closing brace without a newline. Whole
    // floating values keep their decimal, as in 1.0 for zoom, while integers such as 13 have none.
    EXPECT_EQ(settings_file_text(settings_defaults("/home/u/src")), R"({
  "root": "/home/u/src",
  "shell": null,
  "pinned": [],
  "hidden": [],
  "openProjects": [],
  "collapsedGroups": [],
  "columns": 2,
  "fontSize": 13,
  "history": [],
  "startup": "",
  "projectStartup": {},
  "startupRecent": [],
  "accounts": [],
  "accountDefault": {},
  "projectAccounts": {},
  "showHidden": false,
  "bellNotify": true,
  "seenNotes": "",
  "planMode": "fired",
  "rojoChord": "Ctrl+Alt+Shift+R",
  "plugins": {},
  "worktreeRoot": "",
  "searchEngine": "duckduckgo",
  "quickOpen": {
    "hotkey": "",
    "place": "stay",
    "display": null,
    "toggle": true
  },
  "window": {
    "width": 1400,
    "height": 900
  },
  "zoom": 1.0,
  "opacity": 0.75,
  "opacityFaded": false,
  "opacityHotkey": ""
})");
}

TEST(SettingsDefaults, CandidateRootsInOrder) {
    EXPECT_EQ(default_project_roots(),
              (std::vector<std::string>{"Development/Github", "source/repos", "Documents/GitHub",
                                        "Projects", "projects", "Code", "code", "dev", "src",
                                        "git", "repos"}));
}

TEST(SettingsParse, OnlyAWholeObjectIsSettings) {
    // Beyond non-objects, this refuses trailing text, a second object, a trailing comma, a comment
    // and bytes that are not UTF-8, whether inside a string or before the brace.
    for (const char* text : {"", "   ", "[1,2]", "\"text\"", "null", "42", "{} x", "{}{}",
                             "{\"a\":1,}", "{", "{\"a\":\"\xff\"}", "\xff{}", "{} // note"})
        EXPECT_FALSE(settings_parse(text).has_value()) << text;
    for (const char* text : {"{}", " \r\n\t{\"a\":[1]} \n\t ", "{\"a\":\"\u00e9\"}"})
        EXPECT_TRUE(settings_parse(text).has_value()) << text;
}

TEST(SettingsComplete, FileKeysComeFirstThenMissingDefaultsInTableOrder) {
    const Json settings = completed(R"({"zoom": 2, "tileHeight": 340})");
    // The two keys from the file lead, including tileHeight, which has no default. The loop then
    // adds the table without zoom, which must not appear twice.
    std::vector<std::string> expected = {"zoom", "tileHeight"};
    for (const std::string& key : table_keys) {
        if (key != "zoom")
            expected.push_back(key);
    }
    EXPECT_EQ(keys_of(settings), expected);
    // The default zoom is the float 1.0, but the file's integer 2 is not converted to match it, so
    // it is written back as 2 and not 2.0.
    EXPECT_TRUE(settings["zoom"].is_number_integer());
    EXPECT_EQ(settings["root"], "/home/u/code");
    EXPECT_NE(settings_file_text(settings).find("\"zoom\": 2,"), std::string::npos);
}

TEST(SettingsComplete, PresentKeysKeepTheirValuesWhateverTheType) {
    // A key holding null counts as present, so no default replaces it.
    const Json settings = completed(R"({"root": null, "pinned": null, "columns": "many"})");
    EXPECT_TRUE(settings["root"].is_null());
    EXPECT_TRUE(settings["pinned"].is_null());
    EXPECT_EQ(settings["columns"], "many");
    // Only a string is taken as the root. Null and 5 give the fallback, while an empty string is
    // still a string and is returned as it is.
    EXPECT_EQ(settings_root_of(settings, "/d"), "/d");
    EXPECT_EQ(settings_root_of(completed(R"({"root": ""})"), "/d"), "");
    EXPECT_EQ(settings_root_of(completed(R"({"root": 5})"), "/d"), "/d");
    EXPECT_EQ(settings_root_of(completed(R"({"root": "/p"})"), "/d"), "/p");
}

TEST(SettingsComplete, WindowKeepsWidthAndHeightFirst) {
    // The defaults for width and height are put in front, and the file's other members follow in
    // their own order.
    EXPECT_EQ(completed(R"({"window": {"x": 5, "maximized": true}})")["window"].dump(),
              R"({"width":1400,"height":900,"x":5,"maximized":true})");
    // Unlike pinned above, a window that is null or an array is replaced by the default object.
    EXPECT_EQ(completed(R"({"window": null})")["window"].dump(), R"({"width":1400,"height":900})");
    EXPECT_EQ(completed(R"({"window": [1]})")["window"].dump(), R"({"width":1400,"height":900})");
    // Width moves ahead of height and y whatever the file's order. The text "wide" stays, because
    // completion checks only that the member is there; saved_bounds_read deals with the type
    // later.
    EXPECT_EQ(completed(R"({"window": {"y": 2, "height": 700, "width": "wide"}})")["window"].dump(),
              R"({"width":"wide","height":700,"y":2})");
    // The key itself keeps its place in the file's order.
    EXPECT_EQ(keys_of(completed(R"({"a": 1, "window": {}, "b": 2})"))[1], "window");
}

TEST(SettingsComplete, QuickOpenIsNormalisedInPlace) {
    // The key z after quickOpen shows that the repaired object goes back to its old position.
    // Inside it the members are rebuilt in a fixed order, the hotkey is trimmed and the unknown
    // member extra is dropped.
    const Json settings =
        completed(R"({"quickOpen": {"toggle": false, "hotkey": " Ctrl+Q\n", "extra": 1}, "z": 0})");
    EXPECT_EQ(keys_of(settings)[0], "quickOpen");
    EXPECT_EQ(settings["quickOpen"].dump(),
              R"({"hotkey":"Ctrl+Q","place":"stay","display":null,"toggle":false})");
}

TEST(QuickOpenRead, EachMemberHasItsOwnRule) {
    // Place must match exactly, so "Cursor" falls back to "stay". Trimming covers the wide space
    // U+3000 too. A display object is reduced to id, x and y: 3 becomes 3.0, "a" becomes 0.0, a
    // missing id becomes null and the text id "HDMI-1" is kept. The display is kept even when
    // place is "stay".
    const std::pair<const char*, const char*> cases[] = {
        {"null", R"({"hotkey":"","place":"stay","display":null,"toggle":true})"},
        {"[1]", R"({"hotkey":"","place":"stay","display":null,"toggle":true})"},
        {R"({"hotkey": 5, "place": "Cursor", "toggle": "no"})",
         R"({"hotkey":"","place":"stay","display":null,"toggle":true})"},
        {R"({"hotkey": "\u3000Alt+Space", "place": "cursor", "toggle": true})",
         R"({"hotkey":"Alt+Space","place":"cursor","display":null,"toggle":true})"},
        {R"({"place": "display", "display": {"id": 7, "x": 3, "y": "a", "w": 1}})",
         R"({"hotkey":"","place":"display","display":{"id":7,"x":3.0,"y":0.0},"toggle":true})"},
        {R"({"display": {}})",
         R"({"hotkey":"","place":"stay","display":{"id":null,"x":0.0,"y":0.0},"toggle":true})"},
        {R"({"display": {"id": "HDMI-1", "x": -12.5, "y": 1e3}})",
         R"({"hotkey":"","place":"stay","display":{"id":"HDMI-1","x":-12.5,"y":1000.0},"toggle":true})"},
        {R"({"display": 5})", R"({"hotkey":"","place":"stay","display":null,"toggle":true})"},
    };
    for (const auto& [stored, expected] : cases) {
        // The reader takes a pointer, so the parsed value needs a name that lives through the
        // call.
        const Json value = Json::parse(stored);
        EXPECT_EQ(quickopen_settings_read(&value).dump(), expected) << stored;
    }
    // A null pointer, meaning no stored value, gives the same object as a stored null.
    EXPECT_EQ(quickopen_settings_read(nullptr).dump(),
              R"({"hotkey":"","place":"stay","display":null,"toggle":true})");
}

TEST(SettingsFileText, NonAsciiIsWrittenAsItIsAndBadBytesAsReplacement) {
    Json settings = Json::object();
    settings["name"] = "Zo\u00eb \u65e5\u672c \"quoted\"\n";
    // The byte E9 on its own is not valid UTF-8. The JSON library's dump throws on such a byte by
    // default, so the writer has to ask for replacement to get U+FFFD here.
    settings["path"] = std::string("/home/u/caf\xe9");
    EXPECT_EQ(settings_file_text(settings),
              "{\n  \"name\": \"Zo\u00eb \u65e5\u672c \\\"quoted\\\"\\n\",\n"
              "  \"path\": \"/home/u/caf\ufffd\"\n}");
    EXPECT_EQ(settings_file_text(Json::object()), "{}");
}

TEST(SettingsFileText, UnknownKeysSurviveAReadAndWriteInOrder) {
    // 18446744073709551615 is the largest unsigned 64-bit integer; read as a double it would lose
    // its last digits. The text already has the writer's indentation, so the comparison can be
    // exact.
    const char* text = "{\n  \"workspaces\": [\n    {\n      \"lastProject\": null\n    }\n  ],\n"
                       "  \"big\": 18446744073709551615,\n  \"neg\": -3,\n  \"f\": 0.1\n}";
    EXPECT_EQ(settings_file_text(*settings_parse(text)), text);
}

}  // namespace settings_test
}  // namespace

// Registry entries from a scan's finds and the saved choices, the slot rule, the list item every
// plugin command answers with, and the tool list the agents see.
#include <gtest/gtest.h>

#include <string>

#include "core/plugins/registry.hpp"

using namespace corvanta;
using core::Json;
using core::PluginOrigin;

namespace {
namespace registry_test {

// Checks how a plugin's manifest and the saved choices join into one registry entry, and what is
// then read from it. Two helpers supply the parts: one builds a small manifest with extra members
// spliced in, the other makes an entry from a manifest, or a failure, and the saved state as JSON
// text. The later tests derive the slot, the list item and the agents' tools from such entries, at
// times after setting fields by hand as a running host would. The saved state itself is edited in
// the last test.
core::Result<core::PluginManifest> accepted(const std::string& members = "") {
    return Json::parse(R"({"id": "clock", "name": "Clock", "version": "1", "main": "init.luau", "apiVersion": 1,
                           "slot": "topbar")" + (members.empty() ? "" : ", " + members) + "}");
}

core::PluginEntry made(const core::Result<core::PluginManifest>& manifest, const std::string& state,
                       std::string id = "clock") {
    // The text is parsed on each call, so a table row can hold any JSON as its state, even one
    // that is not an object.
    return core::plugin_entry_make(std::move(id), "/plugins/clock", PluginOrigin::Installed, manifest, Json::parse(state));
}

TEST(PluginEntryMake, SavedChoicesOfTheirTypeWinOverTheManifest) {
    struct Case {
        std::string manifest_members;
        std::string state;
        bool enabled;
        std::optional<std::string> slot;
        bool collapsed;
        Json settings;
    };
    // Each saved choice counts only if it has the right type: "no" for enabled, 3 for slot and 1
    // for collapsed are passed over one by one, while settings takes any JSON, here an array. If
    // the record or the whole state is not an object, the manifest's defaultEnabled decides, and
    // without a usable one the plugin is enabled.
    const Case cases[] = {
        {"", "{}", true, std::nullopt, false, nullptr},
        {R"("defaultEnabled": false)", "{}", false, std::nullopt, false, nullptr},
        {R"("defaultEnabled": false)", R"({"clock": {"enabled": true}})", true, std::nullopt, false, nullptr},
        {R"("defaultEnabled": true)", R"({"clock": {"enabled": false}})", false, std::nullopt, false, nullptr},
        {R"("defaultEnabled": null)", "{}", true, std::nullopt, false, nullptr},
        {"", R"({"clock": {"enabled": "no", "slot": 3, "collapsed": 1, "settings": [1, 2]}})", true, std::nullopt,
         false, Json::array({1, 2})},
        {"", R"({"clock": {"slot": "sidebar.foot", "collapsed": true, "settings": {"city": "Oslo"}}})", true,
         "sidebar.foot", true, Json{{"city", "Oslo"}}},
        {"", R"({"clock": {"settings": null}})", true, std::nullopt, false, nullptr},
        {R"("defaultEnabled": false)", R"({"clock": true})", false, std::nullopt, false, nullptr},
        {R"("defaultEnabled": false)", R"([{"clock": {"enabled": true}}])", false, std::nullopt, false, nullptr},
        {"", R"({"watch": {"enabled": false}})", true, std::nullopt, false, nullptr},
    };
    for (const Case& c : cases) {
        const auto entry = made(accepted(c.manifest_members), c.state);
        // Both inputs go into the message, since many rows share the same manifest or the same
        // state.
        const std::string label = c.manifest_members + " / " + c.state;
        EXPECT_EQ(entry.enabled, c.enabled) << label;
        EXPECT_EQ(entry.slot, c.slot) << label;
        EXPECT_EQ(entry.collapsed, c.collapsed) << label;
        EXPECT_EQ(entry.settings, c.settings) << label;
        EXPECT_FALSE(entry.error) << label;
        // Making an entry never marks it as loaded, whatever the state says.
        EXPECT_FALSE(entry.loaded) << label;
    }
}

TEST(PluginEntryMake, AFailedManifestIsEnabledAndCarriesItsError) {
    // Only the manifest fails here. The saved choice is still read, and with no manifest to give a
    // default the plugin counts as enabled.
    const auto entry = made(core::fail("init.luau is missing"), R"({"clock": {"collapsed": true}})");
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.collapsed);
    EXPECT_EQ(entry.error, "init.luau is missing");
    EXPECT_EQ(core::plugin_manifest_of(entry), nullptr);
}

TEST(PluginSlots, OfferedSlotsAndThePick) {
    struct Case {
        std::string slot_member;  // empty: the manifest failed
        std::optional<std::string> saved;
        std::vector<std::string> slots;
        std::string pick;
    };
    // The pick is the saved slot if the manifest offers it, else the first offered one, else
    // "topbar". With "slot": [3] nothing usable is offered, so the list is empty, the saved
    // "sidebar.foot" is passed over and "topbar" is the answer. A slot of the wrong type or a
    // failed manifest offers "topbar" alone.
    const Case cases[] = {
        {R"("slot": "topbar")", std::nullopt, {"topbar"}, "topbar"},
        {R"("slot": "sidebar.foot")", std::nullopt, {"sidebar.foot"}, "sidebar.foot"},
        {R"("slot": ["sidebar.foot", "topbar"])", std::nullopt, {"sidebar.foot", "topbar"}, "sidebar.foot"},
        {R"("slot": ["sidebar.foot", "topbar"])", "topbar", {"sidebar.foot", "topbar"}, "topbar"},
        // A saved slot the manifest no longer offers is passed over.
        {R"("slot": "topbar")", "sidebar.foot", {"topbar"}, "topbar"},
        {R"("slot": [3, "sidebar.foot"])", std::nullopt, {"sidebar.foot"}, "sidebar.foot"},
        {R"("slot": [3])", "sidebar.foot", {}, "topbar"},
        {R"("slot": 3)", std::nullopt, {"topbar"}, "topbar"},
        {"", "sidebar.foot", {"topbar"}, "topbar"},
    };
    for (const Case& c : cases) {
        // The slot rule reads whatever the entry holds, so the manifest is made without the check.
        core::Result<core::PluginManifest> manifest =
            c.slot_member.empty() ? core::Result<core::PluginManifest>(core::fail("broken"))
                                  : core::Result<core::PluginManifest>(Json::parse("{" + c.slot_member + "}"));
        core::PluginEntry entry = made(manifest, "{}");
        // Set directly, so the row's saved slot does not depend on how the state is read.
        entry.slot = c.saved;
        EXPECT_EQ(core::manifest_slots(entry), c.slots) << c.slot_member;
        EXPECT_EQ(core::plugin_slot_pick(entry), c.pick) << c.slot_member;
    }
}

TEST(PluginListItem, KeysInOrderForAnAcceptedAndAFailedPlugin) {
    core::PluginEntry good = core::plugin_entry_make(
        "clock", "/plugins/clock", PluginOrigin::Installed,
        accepted(R"("slot": ["sidebar.foot", "topbar"], "tiles": [{"id": "face", "title": "Face"}])"),
        Json::parse(R"({"clock": {"slot": "topbar", "settings": {"city": "Oslo"}}})"));
    // Set by hand, because a new entry starts as not loaded and the item has to show true.
    good.loaded = true;
    // The dump is compared as text because the order of the keys is part of the answer, which a
    // comparison of single members would not notice.
    EXPECT_EQ(core::plugin_list_item(good).dump(),
              R"({"id":"clock","ok":true,"manifest":{"id":"clock","name":"Clock","version":"1","main":"init.luau",)"
              R"("apiVersion":1,"slot":["sidebar.foot","topbar"],"tiles":[{"id":"face","title":"Face"}]},)"
              R"("error":null,"origin":"installed","installed":true,"enabled":true,"loaded":true,"slot":"topbar",)"
              R"("slots":["sidebar.foot","topbar"],"tiles":[{"pluginId":"clock","tile":"face","title":"Face","icon":null}],)"
              R"("collapsed":false,"settings":{"city":"Oslo"},"dir":"/plugins/clock"})");

    // The literal is split after \xFF because a hex escape runs on over every hex digit, and the
    // "b" of "broken" is one.
    const core::PluginEntry bad = core::plugin_entry_make("broken", "/plugins/\xFF" "broken", PluginOrigin::Linked,
                                                          core::fail("\"name\" is required"), Json::object());
    // The failed plugin has the same keys as the good one, with null or empty values where the
    // manifest would have supplied them. The bad byte in its folder comes out as the replacement
    // character.
    EXPECT_EQ(core::plugin_list_item(bad).dump(),
              R"({"id":"broken","ok":false,"manifest":null,"error":"\"name\" is required","origin":"linked",)"
              R"("installed":false,"enabled":true,"loaded":false,"slot":"topbar","slots":["topbar"],"tiles":[],)"
              R"("collapsed":false,"settings":null,"dir":"/plugins/)" "\xEF\xBF\xBD" R"(broken"})");
}

TEST(PluginListItem, ALaterErrorShowsOverTheManifestsAndLeavesOkAlone) {
    core::PluginEntry entry = made(accepted(), "{}");
    // The manifest was accepted, so ok stays true: it tells whether the manifest is good, and
    // error tells what is wrong now.
    entry.error = "the plugin stopped";
    const Json item = core::plugin_list_item(entry);
    EXPECT_EQ(item["ok"], true);
    EXPECT_EQ(item["error"], "the plugin stopped");

    core::PluginEntry failed = made(core::fail("init.luau is missing"), "{}");
    // With the entry's own error gone, the item falls back to the failure kept with the manifest,
    // so a broken plugin never shows without a reason.
    failed.error.reset();
    EXPECT_EQ(core::plugin_list_item(failed)["error"], "init.luau is missing");
    EXPECT_EQ(core::plugin_list_item(made(accepted(), "{}", "x"))["origin"], "installed");
}

TEST(PluginRegistryLists, ByteOrderOfIdsAndOnlyRunnableToolsAreListed) {
    auto with_tool = [](const std::string& id, const std::string& tool) {
        // The manifest is parsed without the acceptance check, so it needs only the members the
        // tool list reads.
        return core::Result<core::PluginManifest>(Json::parse(
            R"({"id": ")" + id + R"(", "mcp": {"tools": [{"name": ")" + tool + R"(", "description": "d"}]}})"));
    };
    core::PluginEntries entries;
    for (auto [id, origin] : {std::pair{"b", PluginOrigin::Bundled}, std::pair{"a-b", PluginOrigin::Linked},
                              std::pair{"B", PluginOrigin::Installed}, std::pair{"off", PluginOrigin::Bundled},
                              std::pair{"err", PluginOrigin::Bundled}})
        entries.emplace(id, core::plugin_entry_make(id, std::string("/p/") + id, origin, with_tool(id, "go"),
                                                    Json::parse(R"({"off": {"enabled": false}})")));
    entries.emplace("dead", core::plugin_entry_make("dead", "/p/dead", PluginOrigin::Bundled, core::fail("broken"),
                                                    Json::object()));
    // The error comes after the entry was made, as when a plugin fails to start: its manifest
    // stays good, and still its tool must not be offered.
    entries.at("err").error = "failed to start";

    std::string ids;
    for (const Json& item : core::plugin_list_json(entries))
        ids += item["id"].get<std::string>() + " ";
    // Upper case sorts before lower case, so "B" leads, and the disabled and failed plugins are
    // listed like the rest.
    EXPECT_EQ(ids, "B a-b b dead err off ");

    // Not loaded, yet listed: a call loads the plugin first.
    std::string tools;
    for (const auto& record : core::plugin_tools_of(entries))
        tools += record.name + " ";
    // "off" is disabled, "err" has an error and "dead" has no manifest, so three of the six
    // remain. A full name is the id with "-" turned into "_", then "_" and the tool, so "a-b" and
    // "go" give "a_b_go".
    EXPECT_EQ(tools, "B_go a_b_go b_go ");
}

// Agents call a tool by its full name alone: a second plugin's tool of the same full name, or one
// that falls in the dashboard's own range, would answer in another's place.
TEST(PluginRegistryLists, ToolNamesThatCollideOrAreOursAreLeftOutWithAReason) {
    auto with_tool = [](const std::string& id, const std::string& tool) {
        return core::Result<core::PluginManifest>(Json::parse(
            R"({"id": ")" + id + R"(", "mcp": {"tools": [{"name": ")" + tool + R"(", "description": "d"}]}})"));
    };
    core::PluginEntries entries;
    // "a" with the tool "b_c" and "a-b" with the tool "c" both come to "a_b_c". The entries are
    // taken in id order, so "a" keeps the name and "a-b" loses its tool. "corvanta_x" is refused
    // for its prefix, though no other plugin has it.
    for (auto [id, tool] : {std::pair{"a", "b_c"}, std::pair{"a-b", "c"}, std::pair{"corvanta", "x"},
                            std::pair{"z", "ok"}})
        entries.emplace(id, core::plugin_entry_make(id, std::string("/p/") + id, PluginOrigin::Installed,
                                                    with_tool(id, tool), Json::object()));
    std::vector<std::string> left_out;
    std::string tools;
    // The list of reasons is an optional pointer; the test before this one leaves it out. The
    // plugin's id is printed too, as the full name alone would not show which of the two plugins
    // kept it.
    for (const auto& record : core::plugin_tools_of(entries, &left_out))
        tools += record.plugin_id + ":" + record.name + " ";
    EXPECT_EQ(tools, "a:a_b_c z:z_ok ");
    EXPECT_EQ(left_out, (std::vector<std::string>{
                            "the tool a_b_c of a-b is left out: another plugin publishes a tool of that name",
                            "the tool corvanta_x of corvanta is left out: that name is Corvanta's own"}));
}

TEST(PluginSavedState, SettingAChoiceKeepsEverythingElseInPlace) {
    struct Case {
        std::string state;
        std::string after;
    };
    // A choice already there is changed in its place and a new one goes to the end of the plugin's
    // record. A record that is not an object, like 5, is replaced by a new one where it stood, and
    // a state that is not an object is replaced whole, so the "enabled" inside the array is lost.
    const Case cases[] = {
        {"{}", R"({"clock":{"collapsed":true}})"},
        {R"({"clock": {"enabled": false}})", R"({"clock":{"enabled":false,"collapsed":true}})"},
        {R"({"clock": {"collapsed": false, "slot": "topbar"}, "watch": {}})",
         R"({"clock":{"collapsed":true,"slot":"topbar"},"watch":{}})"},
        {R"({"gone": {"enabled": true}, "clock": 5})", R"({"gone":{"enabled":true},"clock":{"collapsed":true}})"},
        {R"([{"clock": {"enabled": false}}])", R"({"clock":{"collapsed":true}})"},
        {"null", R"({"clock":{"collapsed":true}})"},
    };
    for (const Case& c : cases) {
        Json state = Json::parse(c.state);
        core::plugin_state_set(state, "clock", "collapsed", true);
        // Compared as text so that a key that changed its place would fail, even with all the
        // values right.
        EXPECT_EQ(state.dump(), c.after) << c.state;
    }
    const Json stored = Json::parse(R"([1])");
    // A stored value is handed on as it is, even an array; only a missing setting becomes an empty
    // object. The wrong type is dealt with later, when a choice is set or an entry is made.
    EXPECT_EQ(core::plugin_state_from_setting(&stored), stored);
    EXPECT_EQ(core::plugin_state_from_setting(nullptr), Json::object());
}

}  // namespace registry_test
}  // namespace

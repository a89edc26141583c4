// Supervisor events against a small registry: what each type changes, what reaches the pages, the
// events the host makes, the tree repairs, timers and the table of waiting tool calls.
#include <gtest/gtest.h>

#include <string>

#include "core/plugins/events.hpp"

using namespace corvanta;
using core::Json;
using core::SupervisorEventType;

namespace {
namespace events_test {

// Builds a record whose manifest holds either parsed JSON or the reason for refusing it. The
// permissions are spliced in as JSON text, so they must be valid JSON by themselves. For a refused
// manifest they are ignored, which later tests use to show that such a plugin holds no permission.
core::PluginEntry entry_with(const std::string& permissions, bool accepted = true) {
    core::PluginEntry entry;
    entry.id = "clock";
    if (accepted)
        entry.manifest = Json::parse(R"({"id": "clock", "permissions": )" + permissions + "}");
    else
        entry.manifest = core::fail("plugin.json is not JSON");
    return entry;
}

// One plugin, stored under the same name as its id. It starts without a mount, and "weather" in
// later tests is a plugin that this registry does not know.
core::PluginEntries registry(const std::string& permissions = "{}") {
    core::PluginEntries entries;
    entries.emplace("clock", entry_with(permissions));
    return entries;
}

// Adds a mount in the "topbar" slot. Without a tree argument the plugin is mounted but has drawn
// nothing yet, which differs from having drawn an empty tree.
core::PluginEntries mounted_registry(const char* tree = nullptr) {
    auto entries = registry();
    entries["clock"].mount = core::PluginMount{.slot = "topbar", .order = std::nullopt, .failed = {}, .tree = {}};
    if (tree)
        entries["clock"].mount->tree = Json::parse(tree);
    return entries;
}

// Changes the registry in place and returns what is left for the caller to do: a message for the
// pages, a log line, a request, a tool answer or timers.
core::EventEffects apply(core::PluginEntries& entries, const char* event) {
    return core::plugin_event_apply(entries, Json::parse(event));
}


TEST(WidgetTree, EmptyObjectsBecomeEmptyArraysWhereArraysBelong) {
    // "children", "options" and "draw" turn from {} into [] at each level. An empty object under
    // another key, like "title", stays as it is, and so do a "draw" object with content and a
    // child that is not an object.
    Json tree = Json::parse(R"({"kind": "row", "children": [
        {"kind": "select", "options": {}, "draw": {}, "title": {}},
        {"kind": "stack", "children": {}},
        {"kind": "canvas", "draw": {"op": "clear"}},
        "stray"]})");
    core::ui_tree_normalise(tree);
    EXPECT_EQ(tree.dump(), R"({"kind":"row","children":[{"kind":"select","options":[],"draw":[],"title":{}},)"
                           R"({"kind":"stack","children":[]},{"kind":"canvas","draw":{"op":"clear"}},"stray"]})");

    // In a patch "children" is left alone, while "options" and "draw" are repaired as in a tree.
    // Patches do not change children anyway, as the patch test below shows.
    Json patch = Json::parse(R"({"id": "a", "options": {}, "draw": {}, "children": {}})");
    core::ui_patch_normalise(patch);
    EXPECT_EQ(patch.dump(), R"({"id":"a","options":[],"draw":[],"children":{}})");
}

TEST(WidgetTree, FindIsDepthFirstAndOnlyUnderChildren) {
    // The id "b" occurs twice. Searching depth first meets the one nested under "a" before the
    // later sibling, hence n = 1 and not 2.
    Json tree = Json::parse(R"({"id": "root", "children": [
        {"id": "a", "n": 1, "children": [{"id": "b", "n": 1}]},
        {"id": "b", "n": 2},
        {"id": "c", "options": [{"id": "hidden"}]},
        {"id": 5}]})");
    // The search starts with the node itself and returns a pointer into the tree, not a copy, so a
    // change made through it changes the tree.
    EXPECT_EQ(core::ui_node_find(tree, "root"), &tree);
    ASSERT_NE(core::ui_node_find(tree, "b"), nullptr);
    EXPECT_EQ((*core::ui_node_find(tree, "b"))["n"], 1);
    // Only "children" is searched, so an id inside "options" cannot be found. The numeric id 5
    // does not match the text "5", and case counts.
    EXPECT_EQ(core::ui_node_find(tree, "hidden"), nullptr);
    EXPECT_EQ(core::ui_node_find(tree, "5"), nullptr);
    EXPECT_EQ(core::ui_node_find(tree, "B"), nullptr);
}

TEST(SupervisorEvents, TypesAreReadExactly) {
    // The type must match in exact case. A wrong type, a missing one or an event that is no object
    // reads as Other, so callers need not check the shape first.
    const std::pair<const char*, SupervisorEventType> cases[] = {
        {R"({"type": "log"})", SupervisorEventType::Log},
        {R"({"type": "supervisor"})", SupervisorEventType::Supervisor},
        {R"({"type": "unmounted"})", SupervisorEventType::Unmounted},
        {R"({"type": "Render"})", SupervisorEventType::Other},
        {R"({"type": 3})", SupervisorEventType::Other},
        {R"({})", SupervisorEventType::Other},
        {R"(["render"])", SupervisorEventType::Other},
    };
    for (const auto& [event, type] : cases)
        EXPECT_EQ(core::supervisor_event_type(Json::parse(event)), type) << event;
}

TEST(SupervisorEvents, LogWritesThePluginLineAndStillReachesThePages) {
    auto entries = registry();
    auto said = apply(entries, R"({"type": "log", "pluginId": "clock", "message": "tick 3"})");
    ASSERT_TRUE(said.log);
    EXPECT_EQ(said.log->level, core::LogLevel::Info);
    EXPECT_EQ(said.log->text, "[clock] tick 3");
    ASSERT_TRUE(said.deliver);

    // With no plugin id and a message that is no string both parts become empty, which leaves "[]
    // ". The pages still get the event as it was sent, with the number in it.
    auto bare = apply(entries, R"({"type": "log", "message": 4})");
    ASSERT_TRUE(bare.log);
    EXPECT_EQ(bare.log->text, "[] ");
    ASSERT_TRUE(bare.deliver);
    EXPECT_EQ(bare.deliver->dump(), R"({"type":"log","message":4})");
}

TEST(SupervisorEvents, ToolAnswersNeverReachThePages) {
    struct Case {
        const char* event;
        std::optional<std::uint64_t> call_id;
        std::string answer;  // the value's JSON, or "error: " and the text
    };
    // Only "ok" as the boolean true is a success, and its missing value becomes null. Otherwise a
    // string value is the error text and anything else gives the fixed sentence, so "ok": "true"
    // with "done" ends as the error "done". The id must be a non-negative integer: 7.0, -1 and "7"
    // give no id, yet the event still counts as a tool answer and is kept from the pages.
    const Case cases[] = {
        {R"({"type": "tool", "callId": 7, "ok": true, "value": {"n": 1}})", 7, R"({"n":1})"},
        {R"({"type": "tool", "callId": 7, "ok": true})", 7, "null"},
        {R"({"type": "tool", "callId": 7, "ok": false, "value": "no such file"})", 7, "error: no such file"},
        {R"({"type": "tool", "callId": 7, "ok": false, "value": {"why": "x"}})", 7,
         "error: the tool failed and said nothing about why"},
        {R"({"type": "tool", "callId": 7, "ok": "true", "value": "done"})", 7, "error: done"},
        {R"({"type": "tool", "callId": 7, "value": 1})", 7, "error: the tool failed and said nothing about why"},
        {R"({"type": "tool", "callId": 7.0, "ok": true})", std::nullopt, "null"},
        {R"({"type": "tool", "callId": -1, "ok": true})", std::nullopt, "null"},
        {R"({"type": "tool", "callId": "7", "ok": true})", std::nullopt, "null"},
    };
    for (const auto& c : cases) {
        auto entries = registry();
        auto said = apply(entries, c.event);
        EXPECT_FALSE(said.deliver) << c.event;
        ASSERT_TRUE(said.tool) << c.event;
        EXPECT_EQ(said.tool->call_id, c.call_id) << c.event;
        const auto& answer = said.tool->answer;
        EXPECT_EQ(answer ? answer->dump() : "error: " + answer.error(), c.answer) << c.event;
    }
}

TEST(PendingToolCalls, EachCallEndsOnceWithItsAnswerOrTheStopText) {
    // The type parameter is what the caller wants back when a call ends. A string is enough to see
    // that each ending returns the slot its own call was opened with.
    core::PendingToolCalls<std::string> calls;
    // Ids count up from 1 across all plugins, so the four calls get 1 to 4 and the events below
    // can name them by number.
    const auto first = calls.open("clock", "time_now", "slot-1");
    const auto second = calls.open("clock", "alarm_set", "slot-2");
    const auto third = calls.open("weather", "forecast", "slot-3");
    const auto fourth = calls.open("weather", "radar", "slot-4");
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(fourth, 4u);

    auto entries = registry();
    // Runs the whole path of an answer: plugin_event_apply reads the event, and the table matches
    // its id to a waiting call and removes it.
    auto answered = calls.answer(apply(entries, R"({"type": "tool", "callId": 1, "ok": true, "value": 12})").tool.value());
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->slot, "slot-1");
    EXPECT_EQ(answered->answer->dump(), "12");
    // The same id a second time finds nothing, just like an id that was never given out. A
    // repeated or stray answer therefore cannot end a call twice.
    EXPECT_FALSE(calls.answer(apply(entries, R"({"type": "tool", "callId": 1, "ok": true})").tool.value()));
    EXPECT_FALSE(calls.answer(apply(entries, R"({"type": "tool", "callId": 99, "ok": true})").tool.value()));

    // A timeout takes the call out in the same way, so a second expiry for it returns nothing.
    auto late = calls.expire(second);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->answer.error(), "alarm_set did not finish within 180s");
    EXPECT_FALSE(calls.expire(second));

    // Opened before the stop so that the table holds calls of two plugins. Stopping "weather" must
    // end its two calls, in the order they were opened, and leave this one waiting.
    const auto fifth = calls.open("clock", "time_now", "slot-5");
    auto stopped = calls.stop("weather");
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(stopped[0].call_id, third);
    EXPECT_EQ(stopped[0].answer.error(), "weather stopped while forecast was still running");
    EXPECT_EQ(stopped[1].answer.error(), "weather stopped while radar was still running");
    EXPECT_TRUE(calls.waiting(fifth));

    // Without a name, stop ends the calls of all plugins. The first four are gone by now, so just
    // the fifth comes back, with its own plugin and tool in the text.
    auto rest = calls.stop();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].slot, "slot-5");
    EXPECT_EQ(rest[0].answer.error(), "clock stopped while time_now was still running");
    EXPECT_EQ(calls.size(), 0u);
}

TEST(SupervisorEvents, RenderKeepsTheNormalisedTreeWhereItBelongs) {
    auto entries = mounted_registry();
    // The empty "children" is repaired before the tree is stored and before it is sent on, so the
    // record and the pages hold the same tree. Drawing also marks the plugin as loaded.
    auto said = apply(entries, R"({"type": "render", "pluginId": "clock", "tree": {"kind": "row", "children": {}}})");
    const auto& clock = entries["clock"];
    EXPECT_TRUE(clock.loaded);
    ASSERT_TRUE(clock.mount->tree);
    EXPECT_EQ(clock.mount->tree->dump(), R"({"kind":"row","children":[]})");
    ASSERT_TRUE(said.deliver);
    EXPECT_EQ((*said.deliver)["tree"].dump(), R"({"kind":"row","children":[]})");

    // Neither tile nor tree: the slot's drawing is gone.
    apply(entries, R"({"type": "render", "pluginId": "clock"})");
    EXPECT_FALSE(entries["clock"].mount->tree);

    // A tile is kept whether or not the plugin is mounted.
    auto unmounted = registry();
    apply(unmounted, R"({"type": "render", "pluginId": "clock", "tile": "big", "tree": {"kind": "label"}})");
    EXPECT_TRUE(unmounted["clock"].loaded);
    ASSERT_TRUE(unmounted["clock"].tile_trees.contains("big"));
    EXPECT_FALSE(unmounted["clock"].mount);

    // Without a mount and without a tile the tree has nowhere to go, but the plugin did draw.
    auto loose = registry();
    // Neither the mount nor a tile entry may be created just to hold this tree, and the event
    // still goes to the pages.
    auto passed = apply(loose, R"({"type": "render", "pluginId": "clock", "tree": {"kind": "label"}})");
    EXPECT_TRUE(loose["clock"].loaded);
    EXPECT_FALSE(loose["clock"].mount);
    EXPECT_TRUE(loose["clock"].tile_trees.empty());
    EXPECT_TRUE(passed.deliver);
}

TEST(SupervisorEvents, PatchChangesOnlyPatchableFieldsOfTheNamedNode) {
    auto entries = mounted_registry(R"({"kind": "row", "children": [
        {"kind": "label", "id": "t", "text": "old"},
        {"kind": "button", "id": "go", "text": "Go"}]})");
    // The first patch tries to change "kind" and "children", which are not patchable, so of its
    // fields only "text" and "disabled" take effect. The next three name an unknown id, no id, and
    // no object at all. Each is skipped without stopping the run, so the last one still reaches
    // "go".
    auto said = apply(entries, R"({"type": "patch", "pluginId": "clock", "patches": [
        {"id": "t", "text": "new", "kind": "button", "children": [{"kind": "label"}], "disabled": true},
        {"id": "missing", "text": "x"},
        {"text": "no id"},
        7,
        {"id": "go", "options": {}}]})");
    const Json& tree = *entries["clock"].mount->tree;
    EXPECT_EQ(tree["children"][0].dump(), R"({"kind":"label","id":"t","text":"new","disabled":true})");
    EXPECT_EQ(tree["children"][1].dump(), R"({"kind":"button","id":"go","text":"Go","options":[]})");
    ASSERT_TRUE(said.deliver);
    // Index 4 is still the fifth patch: entries that changed nothing are not removed from what the
    // pages receive, and the empty "options" is already repaired there.
    EXPECT_EQ((*said.deliver)["patches"][4].dump(), R"({"id":"go","options":[]})");

    // One patch without an array, into a tile.
    entries["clock"].tile_trees["big"] = Json::parse(R"({"kind": "label", "id": "t", "text": "a"})");
    auto single = apply(entries, R"({"type": "patch", "pluginId": "clock", "tile": "big", "patches": {"id": "t", "text": "b", "draw": {}}})");
    EXPECT_EQ(entries["clock"].tile_trees["big"].dump(), R"({"kind":"label","id":"t","text":"b","draw":[]})");
    // The tile and the mount both have a node "t". A patch that names a tile changes that tile's
    // tree alone, so the mounted one keeps "new".
    EXPECT_EQ(entries["clock"].mount->tree->at("children")[0]["text"], "new");
    EXPECT_EQ((*single.deliver)["patches"].dump(), R"({"id":"t","text":"b","draw":[]})");

    // Nothing drawn for that tile: the host keeps nothing, the pages still hear of it.
    auto nowhere = apply(entries, R"({"type": "patch", "pluginId": "clock", "tile": "small", "patches": {"id": "t", "text": "z"}})");
    EXPECT_FALSE(entries["clock"].tile_trees.contains("small"));
    EXPECT_TRUE(nowhere.deliver);
}

TEST(SupervisorEvents, FailedAndMountedAndUnmountedKeepTheRecordInStep) {
    // One record goes through failing, mounting and unmounting in turn, so each step starts from
    // the state the one before left behind.
    auto entries = mounted_registry(R"({"kind": "label"})");
    entries["clock"].loaded = true;
    entries["clock"].tile_trees["big"] = Json::object();

    // The reason is kept twice, on the plugin and on its mount, and the plugin no longer counts as
    // loaded.
    apply(entries, R"({"type": "failed", "pluginId": "clock", "error": "init.luau:3: boom"})");
    EXPECT_FALSE(entries["clock"].loaded);
    EXPECT_EQ(entries["clock"].error, "init.luau:3: boom");
    EXPECT_EQ(entries["clock"].mount->failed, "init.luau:3: boom");

    // A mount starts afresh: the failure, the tree, the tile trees and the error are all cleared.
    // The event names no slot, so the earlier "topbar" is kept.
    apply(entries, R"({"type": "mounted", "pluginId": "clock", "order": 2.5})");
    const auto& mount = *entries["clock"].mount;
    EXPECT_EQ(mount.slot, "topbar");
    EXPECT_EQ(mount.order, 2.5);
    EXPECT_FALSE(mount.failed);
    EXPECT_FALSE(mount.tree);
    EXPECT_TRUE(entries["clock"].tile_trees.empty());
    EXPECT_FALSE(entries["clock"].error);

    // A slot in the event replaces the old one. The order must be a number, so "1" leaves the
    // mount without an order instead of keeping the earlier 2.5.
    apply(entries, R"({"type": "mounted", "pluginId": "clock", "slot": "sidebar", "order": "1"})");
    EXPECT_EQ(entries["clock"].mount->slot, "sidebar");
    EXPECT_FALSE(entries["clock"].mount->order);

    // An error that is not a string is not turned into text; the record stays without one.
    apply(entries, R"({"type": "failed", "pluginId": "clock", "error": 5})");
    EXPECT_FALSE(entries["clock"].error);

    // Set again by hand because the failure above cleared the flag. Unmounting drops the mount and
    // the tile trees but must leave the flag alone, since plugin_timer_continues reads it and the
    // plugin's timers depend on it.
    entries["clock"].loaded = true;
    entries["clock"].tile_trees["big"] = Json::object();
    auto off = apply(entries, R"({"type": "unmounted", "pluginId": "clock"})");
    EXPECT_FALSE(entries["clock"].mount);
    EXPECT_TRUE(entries["clock"].tile_trees.empty());
    EXPECT_TRUE(entries["clock"].loaded);
    EXPECT_TRUE(off.deliver);

    // A refused manifest's reason is not cleared by a mount.
    core::PluginEntries refused;
    // This record has an error where its manifest would be, so the error that a mount clears for
    // an accepted plugin has to survive here.
    refused.emplace("clock", entry_with("{}", false));
    refused["clock"].error = "plugin.json is not JSON";
    apply(refused, R"({"type": "mounted", "pluginId": "clock"})");
    EXPECT_EQ(refused["clock"].error, "plugin.json is not JSON");
}

TEST(SupervisorEvents, TimersStartOnePerPositivePeriodIndexedAmongTheNumbers) {
    struct Case {
        const char* periods;
        std::vector<std::pair<double, std::uint64_t>> timers;
    };
    // Periods are held between 0.25 and 86400 seconds. The index starts at 1 and counts every
    // number, including those that start no timer, but not other values: in [-1, 3, 2] the 3 is
    // number 2 and the 2 is number 3, while in ["5", 5] the 5 is number 1. A value that is no
    // array starts nothing.
    const Case cases[] = {
        {"[0, 10]", {{10, 2}}},
        {"[0.1]", {{0.25, 1}}},
        {"[100000]", {{86400, 1}}},
        {R"(["5", 5])", {{5, 1}}},
        {"[-1, 3, 2]", {{3, 2}, {2, 3}}},
        {"5", {}},
    };
    for (const auto& c : cases) {
        auto entries = registry();
        auto said = core::plugin_event_apply(entries, Json{{"type", "timers"}, {"pluginId", "clock"},
                                                           {"periods", Json::parse(c.periods)}});
        // The loop below indexes both lists by the expected size, so a difference has to end the
        // test here.
        ASSERT_EQ(said.timers.size(), c.timers.size()) << c.periods;
        for (std::size_t at = 0; at < c.timers.size(); ++at) {
            EXPECT_EQ(said.timers[at].plugin_id, "clock");
            EXPECT_EQ(said.timers[at].period_seconds, c.timers[at].first) << c.periods;
            EXPECT_EQ(said.timers[at].index, c.timers[at].second) << c.periods;
        }
        EXPECT_TRUE(said.deliver);
    }
}

TEST(PluginTimers, TickOnlyWhileAliveEnabledAndLoaded) {
    auto entries = registry();
    entries["clock"].loaded = true;
    // Starts with all conditions met and then breaks them one at a time, restoring each before the
    // next, so a failure points at a single condition. An unknown plugin also ends its timer.
    EXPECT_TRUE(core::plugin_timer_continues(true, entries, "clock"));
    EXPECT_FALSE(core::plugin_timer_continues(false, entries, "clock"));
    EXPECT_FALSE(core::plugin_timer_continues(true, entries, "weather"));
    entries["clock"].enabled = false;
    EXPECT_FALSE(core::plugin_timer_continues(true, entries, "clock"));
    entries["clock"].enabled = true;
    entries["clock"].loaded = false;
    EXPECT_FALSE(core::plugin_timer_continues(true, entries, "clock"));
}

TEST(SupervisorEvents, RequestsCarryTheManifestPermissionsAndNeverReachThePages) {
    auto entries = registry(R"({"net": ["api.example.com"]})");
    // The permissions come from the registry's manifest; the event carries none. A plugin thus
    // cannot widen its rights through what it sends.
    auto said = apply(entries, R"({"type": "request", "pluginId": "clock", "kind": "fetch", "payload": {"url": "u"}, "reqId": 4})");
    EXPECT_FALSE(said.deliver);
    ASSERT_TRUE(said.request);
    EXPECT_EQ(said.request->plugin_id, "clock");
    EXPECT_EQ(said.request->kind, "fetch");
    EXPECT_EQ(said.request->payload.dump(), R"({"url":"u"})");
    EXPECT_EQ(said.request->req_id, 4);
    EXPECT_EQ(said.request->permissions.dump(), R"({"net":["api.example.com"]})");

    // An unknown plugin still yields a request, with an empty permissions object. A kind that is
    // not a string becomes "", and a missing payload or request id becomes null.
    auto bare = apply(entries, R"({"type": "request", "pluginId": "weather", "kind": 3})");
    ASSERT_TRUE(bare.request);
    EXPECT_EQ(bare.request->kind, "");
    EXPECT_TRUE(bare.request->payload.is_null());
    EXPECT_TRUE(bare.request->req_id.is_null());
    EXPECT_EQ(bare.request->permissions.dump(), "{}");

    core::PluginEntries refused;
    refused.emplace("clock", entry_with("{}", false));
    EXPECT_EQ(apply(refused, R"({"type": "request", "pluginId": "clock"})").request->permissions.dump(), "{}");
    // A manifest without a "permissions" key gives the same empty object as a refused manifest, so
    // whoever reads the request always finds an object there.
    core::PluginEntries without;
    without.emplace("clock", core::PluginEntry{.id = "clock", .manifest = Json::parse(R"({"id": "clock"})")});
    EXPECT_EQ(apply(without, R"({"type": "request", "pluginId": "clock"})").request->permissions.dump(), "{}");
}

TEST(SupervisorEvents, NotifyReachesThePagesOnlyWithTheNotificationsPermission) {
    const char* notify = R"({"type": "notify", "pluginId": "clock", "title": "Alarm", "body": "7:00"})";
    auto allowed = registry(R"({"notifications": true})");
    auto shown = apply(allowed, notify);
    ASSERT_TRUE(shown.deliver);
    EXPECT_EQ(shown.deliver->dump(), Json::parse(notify).dump());
    EXPECT_FALSE(shown.log);

    // A missing permission, false and the string "true" all count as not granted. The event is
    // dropped with a warning in the log, whereas a granted notification leaves no log line.
    for (const char* permissions : {"{}", R"({"notifications": false})", R"({"notifications": "true"})"}) {
        auto entries = registry(permissions);
        auto dropped = apply(entries, notify);
        EXPECT_FALSE(dropped.deliver) << permissions;
        ASSERT_TRUE(dropped.log) << permissions;
        EXPECT_EQ(dropped.log->level, core::LogLevel::Warn);
        EXPECT_EQ(dropped.log->text, "[clock] notifications: this plugin's manifest does not ask for it");
    }
    // The permission belongs to "clock" and does not help an unknown plugin.
    auto entries = registry(R"({"notifications": true})");
    EXPECT_FALSE(apply(entries, R"({"type": "notify", "pluginId": "weather", "title": "x"})").deliver);
    core::PluginEntries refused;
    // The permission text has no effect here, because entry_with drops it for a refused manifest.
    refused.emplace("clock", entry_with(R"({"notifications": true})", false));
    EXPECT_FALSE(apply(refused, notify).deliver);
}

TEST(SupervisorEvents, OtherEventsPassUnchangedAndUnknownPluginsChangeNothing) {
    auto entries = mounted_registry(R"({"kind": "label"})");
    // Two groups: events with no effect on the record, including ones that are not even objects,
    // and events of kinds that do change a record but name a plugin that is not registered.
    const char* passed[] = {
        R"({"type": "supervisor", "alive": false, "why": "gone"})",
        R"({"type": "dance", "pluginId": "clock"})",
        R"("render")",
        R"([1, 2])",
        R"({"type": "render", "pluginId": "weather", "tree": {"kind": "label"}})",
        R"({"type": "failed", "pluginId": "weather", "error": "x"})",
        R"({"type": "mounted", "pluginId": "weather"})",
    };
    // All events run against the same registry, so a change made by one of them would still show
    // in the checks after the loop.
    for (const char* event : passed) {
        auto said = apply(entries, event);
        ASSERT_TRUE(said.deliver) << event;
        EXPECT_EQ(said.deliver->dump(), Json::parse(event).dump());
        EXPECT_FALSE(said.request || said.tool || said.log) << event;
    }
    // Looking up "weather" must not add an entry for it, and a render or failure meant for
    // "weather" must not touch "clock".
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries["clock"].mount->tree->dump(), R"({"kind":"label"})");
    EXPECT_FALSE(entries["clock"].loaded);
}

TEST(HostEvents, UnmountedNamesOnlyThePlugin) {
    // Same form as the unmounted event the supervisor sends, so the pages can treat both alike.
    EXPECT_EQ(core::plugin_unmounted_event("clock").dump(), R"({"type":"unmounted","pluginId":"clock"})");
}

}  // namespace events_test
}  // namespace

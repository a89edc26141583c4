// Our hook entries among everything else in Claude Code's settings: which entries are ours, what
// stripping keeps, how the status counts, and that install and uninstall touch nothing else.
#include <gtest/gtest.h>

#include <string>

#include "core/hooks/hook_entries.hpp"
#include "core/servers/integration_result.hpp"

using namespace corvanta::core;

namespace {
namespace hook_entries_test {

// Builds settings documents in memory and passes them through the install, status and uninstall
// edits, with k_file serving as the path those functions report. Small helpers wrap an entry into
// a group and events into a hooks section, which keeps the tables short. Install results are the
// input of the status and uninstall tests, so a change in the installed shape shows up in several
// places. Where the order of members matters, dumped text or key names are compared, because the
// document belongs to the user and should keep its layout.
const std::string k_file = "/home/u/.claude/settings.json";

// The cast narrows to 16 bits, so callers must stay within 0 to 65535; a larger number would wrap
// to another port without a message.
Json ours(int port) { return hook_entry_for(static_cast<std::uint16_t>(port)); }

// Json::array spells out that the single entry is a list, since a bare brace list can be read in
// other ways. The group has no member besides "hooks", which is why stripping its last entry
// removes the whole group.
Json group_of(Json entry) { return Json{{"hooks", Json::array({std::move(entry)})}}; }

// Stands for another tool's entry; its type alone keeps it from being recognised as ours.
const Json k_foreign = Json::parse(R"({"type": "command", "command": "notify-send done"})");

TEST(HookEntryPort, RecognitionByShapeAlone) {
    struct Case {
        const char* entry;
        // An empty value means the entry is not ours. Port 0 is a valid answer, so a caller has to
        // test for presence and not for a non-zero number.
        std::optional<std::uint16_t> port;
    };
    // Recognition needs the exact type "http", the exact address with a port of digits up to
    // 65535, and an allowedEnvVars list that contains the tile variable. Each refused row breaks
    // one of these, for example 65536 by range, "+80" by its sign and "/hook/" by its ending.
    const Case cases[] = {
        {R"({"type":"http","url":"http://127.0.0.1:34995/hook","allowedEnvVars":["CORVANTA_TILE"]})", 34995},
        // Timeout, async and headers are not looked at; other variables may come first.
        {R"({"type":"http","url":"http://127.0.0.1:0/hook","allowedEnvVars":["X","CORVANTA_TILE"],"timeout":"x"})", 0},
        {R"({"type":"http","url":"http://127.0.0.1:65535/hook","allowedEnvVars":["CORVANTA_TILE"]})", 65535},
        {R"({"type":"http","url":"http://127.0.0.1:65536/hook","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"({"type":"http","url":"http://127.0.0.1:70000/hook","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"({"type":"http","url":"http://127.0.0.1:/hook","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"({"type":"http","url":"http://127.0.0.1:port/hook","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"({"type":"http","url":"http://127.0.0.1:+80/hook","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"({"type":"http","url":"http://127.0.0.1:80x/hook","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"({"type":"http","url":"http://127.0.0.1:80/hook/","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"({"type":"http","url":"http://localhost:80/hook","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        // A lookalike that does not read the tile variable belongs to someone else.
        {R"({"type":"http","url":"http://127.0.0.1:34995/hook","allowedEnvVars":["CORVANTA_HOOK_TOKEN"]})", std::nullopt},
        {R"({"type":"http","url":"http://127.0.0.1:34995/hook"})", std::nullopt},
        {R"({"type":"http","url":"http://127.0.0.1:34995/hook","allowedEnvVars":"CORVANTA_TILE"})", std::nullopt},
        {R"({"type":"http","url":"http://127.0.0.1:34995/hook","allowedEnvVars":["corvanta_tile"]})", std::nullopt},
        {R"({"type":"HTTP","url":"http://127.0.0.1:34995/hook","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"({"url":"http://127.0.0.1:34995/hook","allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"({"type":"http","url":34995,"allowedEnvVars":["CORVANTA_TILE"]})", std::nullopt},
        {R"(["http","http://127.0.0.1:34995/hook"])", std::nullopt},
        {R"("http://127.0.0.1:34995/hook")", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hook_entry_port(Json::parse(c.entry)), c.port) << c.entry;
}

TEST(HookEntryFor, IsTheInstalledShapeAndRecognisedAsOurs) {
    // The dollar names stay as plain text in the headers, and both variables are listed in
    // allowedEnvVars.
    EXPECT_EQ(ours(34997).dump(),
              R"({"type":"http","url":"http://127.0.0.1:34997/hook","timeout":5,"async":true,)"
              R"("headers":{"X-Corvanta-Token":"$CORVANTA_HOOK_TOKEN","X-Corvanta-Tile":"$CORVANTA_TILE"},)"
              R"("allowedEnvVars":["CORVANTA_HOOK_TOKEN","CORVANTA_TILE"]})");
    // Ties the two functions together: if the built shape changed without the recognition,
    // stripping could no longer find the installed entries.
    EXPECT_EQ(hook_entry_port(ours(34997)), 34997);
}

TEST(HookEntriesStrip, KeepsEverythingButOurEntries) {
    // The matcher is a member we did not write, so the group outlives its last entry and is left
    // with an empty list.
    const Json matcher_ours = Json{{"matcher", "x"}, {"hooks", Json::array({ours(34995)})}};
    // Ours stand on both sides of the foreign entry, which shows that removing several from one
    // list neither skips nor takes a neighbour.
    const Json mixed = Json{{"hooks", Json::array({ours(34995), k_foreign, ours(34996)})}};
    struct Case {
        const char* what;
        Json groups;
        Json kept;
    };
    // Each row gives the groups of one event and what must remain. Items that are no object, have
    // no hooks list or already have an empty one pass through unchanged; only a group emptied by
    // the stripping itself may go.
    const Case cases[] = {
        {"a group of only ours goes", Json::array({group_of(ours(34995))}), Json::array()},
        {"other members keep the group", Json::array({matcher_ours}),
         Json::array({Json{{"matcher", "x"}, {"hooks", Json::array()}}})},
        {"the other tool's entry stays", Json::array({mixed}), Json::array({group_of(k_foreign)})},
        {"odd groups are kept as they are", Json::parse(R"([7, {"matcher": "y"}, {"hooks": "no list"}, {"hooks": []}])"),
         Json::parse(R"([7, {"matcher": "y"}, {"hooks": "no list"}, {"hooks": []}])")},
        {"order of the rest is kept",
         Json::array({group_of(k_foreign), group_of(ours(1)), Json{{"matcher", "m"}, {"hooks", Json::array({k_foreign})}}}),
         Json::array({group_of(k_foreign), Json{{"matcher", "m"}, {"hooks", Json::array({k_foreign})}}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hook_entries_strip(Json{{"Stop", c.groups}}, "Stop"), c.kept) << c.what;
    // The position of "hooks" inside a copied group is kept.
    const Json before_matcher = Json::parse(R"({"hooks": [], "matcher": "z"})");
    // Assigning to an existing key keeps its place, so "hooks" still stands before "matcher" and
    // the dumped result can show whether stripping preserved that.
    Json group = before_matcher;
    group["hooks"] = Json::array({ours(2), k_foreign});
    EXPECT_EQ(hook_entries_strip(Json{{"Stop", Json::array({group})}}, "Stop")[0].dump(),
              R"({"hooks":[{"type":"command","command":"notify-send done"}],"matcher":"z"})");

    // A missing event and an event that is not a list both give an empty list, so a caller can
    // append to the result without checking.
    EXPECT_EQ(hook_entries_strip(Json::object(), "Stop"), Json::array());
    EXPECT_EQ(hook_entries_strip(Json{{"Stop", Json{{"a", 1}}}}, "Stop"), Json::array());
}

Json settings_with(Json hooks) { return Json{{"hooks", std::move(hooks)}}; }

TEST(HooksStatus, CountsOurEntriesUnderTheSevenEventsOnly) {
    // Seven of ours at the endpoint's port, one more under an event of someone else's.
    Json current = hooks_install_edit(Json::object(), 34995, k_file).value();
    current["hooks"]["PreToolUse"] = Json::array({group_of(ours(34996))});
    // Moves one event to another port: the total is still seven, six at 34995 and one at 34996,
    // but the mixed ports make it not current.
    Json split = hooks_install_edit(Json::object(), 34995, k_file).value();
    split["hooks"]["Stop"] = Json::array({group_of(ours(34996))});
    // A second copy under Stop raises the total to eight, which is not current even though the
    // port is right.
    Json eight = hooks_install_edit(Json::object(), 34995, k_file).value();
    eight["hooks"]["Stop"].push_back(group_of(ours(34995)));
    // Puts all seven under one event and none under the others. It still counts as current,
    // because the status adds up entries and does not check each event.
    Json seven_in_one = settings_with(Json{{"Stop", Json::array()}});
    for (int i = 0; i < 7; ++i)
        seven_in_one["hooks"]["Stop"].push_back(group_of(ours(34995)));

    struct Case {
        const char* what;
        Json settings;
        bool installed;
        bool current;
        Json ports;
    };
    // Installed needs at least one entry of ours. Current needs exactly seven in total, all at the
    // endpoint's port, so seven entries at 34999 are installed but not current for 34995. The
    // ports are listed without repeats.
    const Case cases[] = {
        {"current", current, true, true, Json::array({34995})},
        {"two ports", split, true, false, Json::array({34995, 34996})},
        {"eight entries", eight, true, false, Json::array({34995})},
        {"seven counted together", seven_in_one, true, true, Json::array({34995})},
        {"installed for another port", hooks_install_edit(Json::object(), 34999, k_file).value(), true, false,
         Json::array({34999})},
        {"nothing of ours", settings_with(Json{{"Stop", Json::array({group_of(k_foreign)})}}), false, false, Json::array()},
        {"no hooks at all", Json{{"model", "opus"}}, false, false, Json::array()},
        {"hooks null", Json{{"hooks", nullptr}}, false, false, Json::array()},
    };
    for (const Case& c : cases) {
        // Members are added in the order the status must print them, because the comparison below
        // is on dumped text.
        Json expected = Json::object();
        expected["configFile"] = k_file;
        expected["port"] = 34995;
        expected["events"] = 7;
        expected["installed"] = c.installed;
        expected["current"] = c.current;
        expected["installedPorts"] = c.ports;
        EXPECT_EQ(hooks_status_of(k_file, 34995, c.settings).dump(), expected.dump()) << c.what;
    }
}

TEST(HooksStatus, ErrorsTakeThePlaceOfThePorts) {
    // Without a port the status still has its usual members, with port set to null and an error
    // where installedPorts would stand.
    EXPECT_EQ(hooks_status_no_port(k_file).dump(),
              R"({"configFile":"/home/u/.claude/settings.json","port":null,"events":7,"installed":false,)"
              R"("current":false,"error":"Corvanta could not open a port for hooks — another program is using them."})");
    // A hooks member that is an array is an error, unlike null, which the table above treats as
    // nothing installed.
    EXPECT_EQ(hooks_status_of(k_file, 34995, Json{{"hooks", Json::array()}}).dump(),
              R"({"configFile":"/home/u/.claude/settings.json","port":34995,"events":7,"installed":false,)"
              R"("current":false,"error":"hooks in /home/u/.claude/settings.json is not an object, so Corvanta will not rewrite it."})");
    // A failed read is handed in as the settings, and its message comes through unchanged.
    EXPECT_EQ(hooks_status_of(k_file, 34995, Result<Json>(fail("could not read x: y")))["error"], "could not read x: y");
}

TEST(HooksInstall, TwiceLeavesOneGroupOfOursPerEventAndTouchesNothingElse) {
    // Holds three traps: a lookalike entry without the tile variable, a foreign entry under an
    // event we also use, and an event of ours whose value is no list.
    const Json original = Json::parse(R"({
        "env": {"API_KEY": "k"},
        "hooks": {
            "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "http", "url": "http://127.0.0.1:34995/hook"}]}],
            "Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}],
            "Notification": "not a list"
        },
        "model": "opus"
    })");
    const Json once = hooks_install_edit(original, 34995, k_file).value();
    // The second run uses another port, so leftovers of the first would show up as extra groups at
    // 34995.
    const Json twice = hooks_install_edit(once, 34996, k_file).value();

    const Json& hooks = twice["hooks"];
    std::vector<std::string> names;
    for (const auto& [name, groups] : hooks.items())
        names.push_back(name);
    // Existing events keep their places; the missing ones follow in the given order.
    EXPECT_EQ(names, (std::vector<std::string>{"PreToolUse", "Stop", "Notification", "SessionStart", "SessionEnd",
                                               "UserPromptSubmit", "StopFailure", "PermissionRequest"}));
    EXPECT_EQ(hooks["PreToolUse"], original["hooks"]["PreToolUse"]);
    // Old entries of ours are stripped before the new group is appended, which leaves the foreign
    // group first and a single one of ours after it.
    EXPECT_EQ(hooks["Stop"], Json::array({group_of(k_foreign), group_of(ours(34996))}));
    // Stop is left out because it also holds the foreign group. Notification is included, so its
    // text value has been replaced by a proper list.
    for (std::string_view event : HOOK_EVENTS) {
        if (event != "Stop") {
            EXPECT_EQ(hooks[std::string(event)], Json::array({group_of(ours(34996))})) << event;
        }
    }
    EXPECT_EQ(twice["env"], original["env"]);
    EXPECT_EQ(twice["model"], "opus");
    EXPECT_EQ(twice.begin().key(), "env");
    // Closes the loop with the status: after two installs the total is still seven, all at the
    // newer port.
    EXPECT_EQ(hooks_status_of(k_file, 34996, twice)["current"], true);

    EXPECT_EQ(hooks_install_edit(Json{{"hooks", 3}}, 1, k_file).error(),
              "hooks in " + k_file + " is not an object, so Corvanta will not rewrite it.");
}

TEST(HooksUninstall, GivesBackTheDocumentInItsOrder) {
    const Json original = Json::parse(R"({
        "hooks": {
            "PreToolUse": [{"matcher": "Bash", "hooks": []}],
            "Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}]
        },
        "model": "opus"
    })");
    // Install adds six events here, all of ours but Stop. Uninstall has to erase those again yet
    // keep the PreToolUse group, whose hooks list was empty from the start.
    const Json installed = hooks_install_edit(original, 34995, k_file).value();
    // The outer value is the success of the edit, the inner one the document to write.
    EXPECT_EQ(hooks_uninstall_edit(installed, k_file).value().value().dump(), original.dump());

    // An event emptied in front of others is erased without moving the last one into its place.
    Json front = Json::parse(R"({"hooks": {"SessionStart": [], "PreToolUse": [], "Stop": [], "Other": []}})");
    front["hooks"]["SessionStart"] = Json::array({group_of(ours(34995))});
    // Only SessionStart goes, since this edit emptied it. Stop is also one of our events, but its
    // list was already empty, so it stays.
    EXPECT_EQ(hooks_uninstall_edit(front, k_file).value().value().dump(),
              R"({"hooks":{"PreToolUse":[],"Stop":[],"Other":[]}})");

    // Only our entries were there: the section goes, the rest of the file stays.
    EXPECT_EQ(hooks_uninstall_edit(hooks_install_edit(Json{{"model", "x"}}, 1, k_file).value(), k_file).value().value(),
              (Json{{"model", "x"}}));
}

TEST(HooksUninstall, NothingOfOursMeansNothingToWrite) {
    // The address is right, but the empty variable list makes it someone else's entry.
    const Json lookalike = Json::parse(R"({"type":"http","url":"http://127.0.0.1:34995/hook","allowedEnvVars":[]})");
    const Json cases[] = {
        Json::object(),
        Json{{"hooks", nullptr}},
        settings_with(Json{{"Stop", Json::array({group_of(lookalike)})}}),
        // Ours under an event of someone else's is not looked at.
        settings_with(Json{{"PreToolUse", Json::array({group_of(ours(34995))})}, {"Stop", Json::array()}}),
    };
    for (const Json& settings : cases) {
        auto edited = hooks_uninstall_edit(settings, k_file);
        ASSERT_TRUE(edited) << settings.dump();
        // Success with no document inside means there is nothing to write. It differs from a
        // failure, so the assertion above has to come first.
        EXPECT_FALSE(edited->has_value()) << settings.dump();
    }
    // Text in place of the hooks object is refused with an error and not taken as nothing to do.
    EXPECT_FALSE(hooks_uninstall_edit(Json{{"hooks", "x"}}, k_file));
}

TEST(IntegrationResultOwn, SuccessDropsTheGivenStatus) {
    // On success the first argument becomes the status and the second is ignored; on failure the
    // second is reported beside the error.
    EXPECT_EQ(integration_result_own(Json{{"n", 1}}, Json{{"n", 2}}).dump(), R"({"ok":true,"status":{"n":1}})");
    EXPECT_EQ(integration_result_own(Result<Json>(fail("no")), Json{{"n", 2}}).dump(),
              R"({"ok":false,"error":"no","status":{"n":2}})");
}

}  // namespace hook_entries_test
}  // namespace

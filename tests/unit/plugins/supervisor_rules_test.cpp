// The supervisor's start and channel rules without a process: the program and its version, the
// ready line, the answer envelope, the poll's give-up count, and the "load" command made from an
// entry.
#include <gtest/gtest.h>

#include <string>

#include "core/plugins/load_command.hpp"
#include "core/plugins/supervisor_channel.hpp"
#include "core/plugins/supervisor_start.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace supervisor_rules_test {

// Runs the supervisor's decisions as plain function calls on strings and JSON, in roughly the
// order a start goes through them: choose the program, check its version, read its port, then read
// answers and polls and build the load command. Refusals are compared as whole sentences, so
// rewording a message means changing it here too. Only the poll failure counter carries state from
// one call to the next; the other checks depend on their arguments alone.
const std::string k_too_old_0_9_4 =
    "lune 0.9.4 is too old for plugins — 0.10 or newer is required, because its HTTP server stops answering after a "
    "few dozen requests. Run \"make build\" to fetch a supported one, or point CORVANTA_LUNE at it.";

// The override is taken as given, even a bare word with no folder. An empty override counts the
// same as an unset one, and both fall back to the bundled program in the application folder.
TEST(SupervisorProgram, EnvironmentFirstThenTheBundledProgramNeverTheSearchPath) {
    EXPECT_EQ(core::supervisor_program_pick("/opt/x/stand-in", "/app"), "/opt/x/stand-in");
    EXPECT_EQ(core::supervisor_program_pick("bare", "/app"), "bare");
    EXPECT_EQ(core::supervisor_program_pick("", "/app"), "/app/corvanta-plugins");
    EXPECT_EQ(core::supervisor_program_pick(std::nullopt, "/app"), "/app/corvanta-plugins");
    EXPECT_EQ(core::runtime_not_found_text("/app/corvanta-plugins"),
              "lune not found. Run \"make build\", or set CORVANTA_LUNE to its path (looked for "
              "\"/app/corvanta-plugins\").");

    // The flag decides what the program is handed: with it, the script file and the folder that
    // holds it; without it, the resource folder serves as both.
    const auto with = core::supervisor_script_pick("/res", true);
    EXPECT_EQ(with.argument, "/res/lune/supervisor.luau");
    EXPECT_EQ(with.folder, "/res/lune");
    const auto without = core::supervisor_script_pick("/res", false);
    EXPECT_EQ(without.argument, "/res");
    EXPECT_EQ(without.folder, "/res");
}

// A version is found anywhere in the output and compared number by number with 0.10, so 0.9.9 is
// too old although 9 is the larger digit. Text with no readable version is refused with a
// different sentence, which quotes the output trimmed.
TEST(SupervisorVersion, OutputsAcceptedAndRefused) {
    struct Case {
        const char* output;
        std::string error;  // empty: accepted
    };
    // The 7 in "build 7 of lune 0.9.9" is passed over because no dot and minor number follow it. A
    // missing patch is printed as 0, so 0.9 is reported as 0.9.0. 4294967296 is 2^32, one more
    // than 32 bits hold, and an oversized major makes the whole version unreadable.
    const Case cases[] = {
        {"lune 0.10.2\n", ""},
        {"corvanta-plugins 1.0.0\n", ""},
        {"1.0", ""},
        {"0.10", ""},
        {"v2.3.4.5-beta", ""},
        {"Lune 0.9.4", k_too_old_0_9_4},
        {"  build 7 of lune 0.9.9  ", "lune 0.9.9 is too old for plugins — 0.10 or newer is required, because its "
                                       "HTTP server stops answering after a few dozen requests. Run \"make build\" "
                                       "to fetch a supported one, or point CORVANTA_LUNE at it."},
        {"lune 0.9", "lune 0.9.0 is too old for plugins — 0.10 or newer is required, because its HTTP server stops "
                     "answering after a few dozen requests. Run \"make build\" to fetch a supported one, or point "
                     "CORVANTA_LUNE at it."},
        {" lune dev \n", "could not read a version out of \"lune dev\""},
        {"lune 1..3", "could not read a version out of \"lune 1..3\""},
        {"lune .5", "could not read a version out of \"lune .5\""},
        {"lune 4294967296.1", "could not read a version out of \"lune 4294967296.1\""},
        {"", "could not read a version out of \"\""},
    };
    for (const auto& c : cases) {
        const auto checked = core::runtime_version_check(c.output);
        EXPECT_EQ(checked.ok(), c.error.empty()) << c.output;
        // The error is read only on a refusal, since an accepted version has none.
        if (!checked) {
            EXPECT_EQ(checked.error(), c.error) << c.output;
        }
    }
    // A patch that is missing, empty or does not fit reads as 0.
    for (const char* output : {"0.12", "0.12.", "0.12.99999999999"}) {
        const auto version = core::runtime_version_read(output);
        // Stops the test here, because the next line reads through the result.
        ASSERT_TRUE(version) << output;
        EXPECT_EQ(version->patch, 0u) << output;
    }
}

// The ready line must be a JSON object whose port is an integer from 1 to 65535. There are two
// refusals: JSON without a usable port gets the fixed sentence, while text that is not JSON as a
// whole is quoted back.
TEST(SupervisorReadyLine, OnlyAWholePortAboveZeroCounts) {
    const std::string no_port = "the plugin supervisor did not name a port";
    struct Case {
        const char* line;
        std::optional<std::uint16_t> port;
        std::string error;
    };
    // 80.0 and 8e1 both equal 80 but are written as floating-point numbers, so neither counts as a
    // port. A carriage return left at the end of the line does no harm, nor does an extra key such
    // as pid.
    const Case cases[] = {
        {R"({"port":41234})", 41234, ""},
        {"{\"port\":8,\"pid\":3}\r", 8, ""},
        {R"({"port":65535})", 65535, ""},
        {R"({"port":65536})", std::nullopt, no_port},
        {R"({"port":0})", std::nullopt, no_port},
        {R"({"port":-5})", std::nullopt, no_port},
        {R"({"port":80.0})", std::nullopt, no_port},
        {R"({"port":8e1})", std::nullopt, no_port},
        {R"({"port":"80"})", std::nullopt, no_port},
        {R"({"pid":80})", std::nullopt, no_port},
        {"[80]", std::nullopt, no_port},
        {"starting up", std::nullopt, "the plugin supervisor said something unexpected: starting up"},
        {"{\"port\":80} trailing", std::nullopt,
         "the plugin supervisor said something unexpected: {\"port\":80} trailing"},
    };
    for (const auto& c : cases) {
        const auto read = core::supervisor_ready_read(c.line);
        // Has to be an ASSERT: the branches below read the port or the error, and a mismatch would
        // have them read one that is not there.
        ASSERT_EQ(read.ok(), c.port.has_value()) << c.line;
        if (read)
            EXPECT_EQ(*read, *c.port) << c.line;
        else
            EXPECT_EQ(read.error(), c.error) << c.line;
    }
}

// Only the boolean true in "ok" means success; the string "true" and the number 1 are refusals. A
// success without data yields null, and a refusal without a string error gets the general
// sentence.
TEST(SupervisorAnswer, EnvelopeOutcomes) {
    struct Case {
        const char* body;
        std::optional<Json> data;  // none: a failure with `error`
        std::string error;
        // The default lets cases without events leave the count out.
        std::size_t events = 0;
    };
    // An empty error string is still a string and is passed on as it is, while the number 7 is
    // replaced by the general sentence. Events that are not an array count as none and leave the
    // outcome alone.
    const Case cases[] = {
        {R"({"ok":true,"data":{"clicks":1}})", Json{{"clicks", 1}}, ""},
        {R"({"ok":true})", Json(nullptr), ""},
        {R"({"ok":"true","data":1})", std::nullopt, "the plugin refused"},
        {R"({"ok":1,"data":1})", std::nullopt, "the plugin refused"},
        {R"({"ok":false,"error":""})", std::nullopt, ""},
        {R"({"ok":false,"error":7})", std::nullopt, "the plugin refused"},
        {R"({"ok":false,"error":"no such plugin"})", std::nullopt, "no such plugin"},
        {R"({"events":[{"type":"log"},{"type":"render"}],"ok":false,"error":"late"})", std::nullopt, "late", 2},
        {R"({"events":{"type":"log"},"ok":true})", Json(nullptr), "", 0},
        {"[1,2]", std::nullopt, "the plugin refused"},
        {"<html>", std::nullopt, "the plugin supervisor said something unreadable"},
        {"", std::nullopt, "the plugin supervisor said something unreadable"},
    };
    for (const auto& c : cases) {
        const auto read = core::command_answer_read(c.body);
        // Events are checked apart from the outcome because a refused command can still deliver
        // them, as the "late" case does with two.
        EXPECT_EQ(read.events.size(), c.events) << c.body;
        ASSERT_EQ(read.outcome.ok(), c.data.has_value()) << c.body;
        if (read.outcome)
            EXPECT_EQ(*read.outcome, *c.data) << c.body;
        else
            EXPECT_EQ(read.outcome.error(), c.error) << c.body;
    }
    // Events keep the order in which the answer lists them.
    EXPECT_EQ(core::command_answer_read(R"({"events":[{"type":"a"},{"type":"b"}],"ok":true})").events[1]["type"], "b");
    // Nested past what the host writes back out: unreadable, not a crash later.
    EXPECT_FALSE(core::command_answer_read(std::string(300, '[') + std::string(300, ']')).outcome);
}

// A readable poll without an events array is an empty success; only text that is not JSON is a
// failed poll. The counter then reports the moment to give up.
TEST(SupervisorPoll, AnswersAndTheGiveUpCount) {
    EXPECT_EQ(core::poll_answer_read(R"({"events":[{"type":"log"}]})")->size(), 1u);
    EXPECT_TRUE(core::poll_answer_read("[1]")->empty());
    EXPECT_TRUE(core::poll_answer_read(R"({"ok":true})")->empty());
    EXPECT_FALSE(core::poll_answer_read("not json"));

    core::PollFailures failures;
    // Eleven failures in a row stay below the limit. The success that follows clears the count,
    // otherwise the first failure of the second loop would be the twelfth and report early.
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(failures.failed());
    failures.succeeded();
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(failures.failed());
    // The twelfth failure since the last success is the one that reports; the thirteenth is silent
    // again, so a caller that acts on true acts once per streak.
    EXPECT_TRUE(failures.failed());
    EXPECT_FALSE(failures.failed());  // once
}

// Builds an entry as if its manifest had been read successfully. Leaving out the settings stores a
// JSON null, which is how the cases below stand for a plugin with no settings.
core::PluginEntry entry_with(const std::string& manifest_text, Json settings = nullptr) {
    core::PluginEntry entry;
    entry.id = "demo";
    entry.folder = "/plugins/demo";
    entry.manifest = core::Json::parse(manifest_text);
    entry.settings = std::move(settings);
    return entry;
}

// Follows one manifest through the plan into the command and the mounted event. The dumps are
// compared as text, so the key order is part of the expectation.
TEST(PluginLoadCommand, CarriesWhatTheManifestOffersInOrder) {
    // The second tile has no id and is left out of the command, and tools are reduced to their
    // names. The manifest names no apiVersion, yet the command carries 1.
    auto entry = entry_with(R"({"id":"demo","main":"init.luau","order":3,"permissions":{"net":["a.example"]},
        "tiles":[{"id":"big","title":"Big"},{"title":"no id"}],
        "mcp":{"tools":[{"name":"roll"}]}})",
                            Json{{"city", "Oslo"}});
    const auto plan = core::plugin_load_plan(entry);
    ASSERT_TRUE(plan);
    // The plan joins the folder and the manifest's main into the path to read, while the command
    // keeps the short name from the manifest.
    EXPECT_EQ(plan->main_path, "/plugins/demo/init.luau");
    EXPECT_EQ(core::load_command(*plan, "return 1", "topbar", true, true).dump(),
              R"({"cmd":"load","pluginId":"demo","source":"return 1","main":"init.luau","apiVersion":1,)"
              R"("permissions":{"net":["a.example"]},"slot":"topbar","tiles":["big"],"settings":{"city":"Oslo"},)"
              R"("tools":["roll"],"visible":true,"focused":true})");
    // The order travels in the event and not in the load command. It is held as a floating-point
    // value, so the manifest's 3 is written as 3.0.
    EXPECT_EQ(core::mounted_event("demo", "topbar", plan->order).dump(),
              R"({"type":"mounted","pluginId":"demo","slot":"topbar","order":3.0})");

    // No settings, permissions or order: empty objects and null, never missing.
    const auto bare = core::plugin_load_plan(entry_with(R"({"id":"demo","main":"init.luau","apiVersion":1})"));
    ASSERT_TRUE(bare);
    // The null settings have become an empty object here.
    EXPECT_EQ(bare->settings, Json::object());
    EXPECT_EQ(bare->permissions, Json::object());
    EXPECT_EQ(core::mounted_event("demo", "topbar", bare->order)["order"], nullptr);
    // Permissions are copied whatever their type.
    EXPECT_EQ(core::plugin_permissions_copy(entry_with(R"({"id":"demo","main":"m","permissions":[1]})")),
              Json::array({1}));

    // An entry whose manifest could not be read holds the failure in its place. No plan can be
    // made from it, but copying its permissions still gives an empty object instead of an error.
    core::PluginEntry failed;
    failed.manifest = core::fail("plugin.json is not valid JSON");
    EXPECT_FALSE(core::plugin_load_plan(failed));
    EXPECT_EQ(core::plugin_permissions_copy(failed), Json::object());
    // A main that is not a string leaves nothing to load, so the plan itself fails.
    EXPECT_FALSE(core::plugin_load_plan(entry_with(R"({"id":"demo","main":5})")));
}

}  // namespace supervisor_rules_test
}  // namespace

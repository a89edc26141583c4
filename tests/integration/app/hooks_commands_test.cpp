// hooks_status, hooks_install and hooks_uninstall through the router, as the page calls them: the
// port from the hook endpoint's handle, every failure inside the answer, and the file work done
// away from the thread that delivers page commands.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/commands/hooks.hpp"
#include "host/hooks/hooks_handle.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace hooks_commands_test {

// The value is parsed JSON when the command resolved and the plain error text as a JSON string
// when it was rejected. The thread is the one on which the reply ran.
struct Answer {
    bool resolved = false;
    Json value;
    std::thread::id thread;
};

// Runs each command through a real router and runtime, with CLAUDE_CONFIG_DIR pointing into a
// temporary folder, so the user's own settings are not touched. The hook port starts out unset,
// and a test that needs one calls port_set first.
class HookCommands : public ::testing::Test {
protected:
    HookCommands() {
        app.state = std::make_shared<app::State>();
        app.runtime = std::make_unique<app::Runtime>();
        app.router = std::make_unique<app::Router>(*app.runtime);
        app::commands_install(app);
    }

    void port_set(std::uint16_t port) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(app.state->hooks.set(std::make_shared<host::HooksHandle>(host::HooksHandle{nullptr, port})));
    }

    Answer call(const std::string& name, Json args = Json::object()) {
        // The reply shares ownership of the promise because it runs on another thread, where
        // set_value may still be returning when this function has already got its answer and left.
        auto answered = std::make_shared<std::promise<Answer>>();
        auto future = answered->get_future();
        auto reply = platform::PageReply::to_function([answered](bool resolved, std::string text) {
            answered->set_value(Answer{resolved, resolved ? Json::parse(text) : Json(text), std::this_thread::get_id()});
        });
        EXPECT_TRUE(app.router->route(app::CommandCall{name, std::move(args), "main", reply}));
        EXPECT_EQ(future.wait_for(test::ceiling(10s)), std::future_status::ready) << name;
        Answer answer = future.get();
        EXPECT_TRUE(answer.resolved) << name << ": " << answer.value.dump();
        // The caller stands for the event loop, which must never wait on the settings file.
        EXPECT_NE(answer.thread, std::this_thread::get_id()) << name;
        return answer;
    }

    // The order of these members matters: config and path are built from temp, and config is
    // destroyed before it, so the variable is put back while the folder still exists.
    test::TempFolder temp;
    test::EnvOverride config{"CLAUDE_CONFIG_DIR", (temp / "claude").c_str()};
    std::filesystem::path path = temp / "claude" / "settings.json";
    app::Application app;
};

TEST_F(HookCommands, WithoutAPortNothingIsInstalledButRemovalStillWorks) {
    // Expected answers are compared as dumped text, so key order counts too. Without a port the
    // status has a null port and an error, and no "installedPorts" key.
    const Json no_port = Json::parse(R"({"configFile": ")" + path.string() +
                                     R"(", "port": null, "events": 7, "installed": false, "current": false,)"
                                     R"( "error": "Corvanta could not open a port for hooks — another program is using them."})");
    EXPECT_EQ(call("hooks_status").value.dump(), no_port.dump());
    // Arguments are not read, so odd ones do not reject.
    EXPECT_EQ(call("hooks_status", Json("odd")).value.dump(), no_port.dump());

    const Json refused = call("hooks_install").value;
    EXPECT_EQ(refused.dump(), Json({{"ok", false},
                                    {"error", "Corvanta has no hook port to install — another program is using them all."},
                                    {"status", no_port}})
                                  .dump());
    // The refusal comes before any file work: not even the configuration folder was made.
    EXPECT_FALSE(std::filesystem::exists(temp / "claude"));

    // Entries left from an earlier run come out even now.
    const Json stale = Json{{"hooks", Json{{"Stop", Json::array({Json{{"hooks", Json::array({core::Json::parse(
                                R"({"type":"http","url":"http://127.0.0.1:34995/hook","allowedEnvVars":["CORVANTA_TILE"]})")})}}})}}}};
    // The stale entry names port 34995 while no port is known now, so removal can't depend on the
    // current port to recognise it.
    test::file_write(path, stale.dump());
    EXPECT_EQ(call("hooks_uninstall").value.dump(), Json({{"ok", true}, {"status", no_port}}).dump());
    // The containers left empty go as well: the inner list, the "Stop" list and the "hooks"
    // object, which leaves a bare object and a newline.
    EXPECT_EQ(test::file_text(path), "{}\n");
}

TEST_F(HookCommands, InstallStatusAndUninstallForTheEndpointsPort) {
    port_set(34997);
    // The settings file does not exist yet. That counts as nothing installed, with an empty port
    // list and no error.
    const Json before = call("hooks_status").value;
    EXPECT_EQ(before.dump(), Json({{"configFile", path.string()}, {"port", 34997}, {"events", 7}, {"installed", false},
                                   {"current", false}, {"installedPorts", Json::array()}})
                                 .dump());

    const Json installed = call("hooks_install").value;
    // The expected status is the earlier one with three values replaced, so every other field, and
    // the order of the keys, has to stay the same after an install.
    Json current = before;
    current["installed"] = true;
    current["current"] = true;
    current["installedPorts"] = Json::array({34997});
    EXPECT_EQ(installed.dump(), Json({{"ok", true}, {"status", current}}).dump());
    EXPECT_EQ(call("hooks_status").value, current);
    // The first install had no earlier file to save, so there is no backup, and no working file is
    // left behind either.
    EXPECT_EQ(test::folder_names(temp / "claude"), std::vector<std::string>{"settings.json"});

    // Installing again rewrites the file, so the backup is refreshed too.
    ASSERT_EQ(call("hooks_install").value["ok"], true);
    const auto installed_text = test::file_text(path);
    // The backup holds the file from the first install and equals the file from the second, so
    // installing again for the same port gives the same text.
    EXPECT_EQ(test::file_text(temp / "claude" / "settings.json.corvanta-backup"), installed_text);

    EXPECT_EQ(call("hooks_uninstall").value.dump(), Json({{"ok", true}, {"status", before}}).dump());
    EXPECT_EQ(test::file_text(path), "{}\n");
    // Removal saved the file as it was before the change, so the backup has the installed text
    // while the settings file is down to "{}".
    EXPECT_EQ(test::file_text(temp / "claude" / "settings.json.corvanta-backup"), installed_text);
    // Nothing of ours left: nothing is written, so the backup still holds the installed file.
    EXPECT_EQ(call("hooks_uninstall").value["ok"], true);
    // Had the second removal written the file again, the backup would now hold "{}" and a newline.
    EXPECT_EQ(test::file_text(temp / "claude" / "settings.json.corvanta-backup"), installed_text);
}

TEST_F(HookCommands, AFileThatCannotBeReadIsAnAnswerNotARejection) {
    port_set(34995);
    // Writing a file beneath settings.json turns that name into a folder. Reading it then fails
    // with Linux error 21, which gives the exact text expected below.
    test::file_write(path / "inside", "a folder where the file should be");
    const std::string error = "could not read " + path.string() + ": Is a directory (os error 21)";
    const Json status = call("hooks_status").value;
    EXPECT_EQ(status["error"], error);
    EXPECT_FALSE(status.contains("installedPorts"));
    // Both commands report the read error themselves and again inside the status they carry, and
    // the call still resolves.
    for (const char* command : {"hooks_install", "hooks_uninstall"})
        EXPECT_EQ(call(command).value.dump(), Json({{"ok", false}, {"error", error}, {"status", status}}).dump())
            << command;
}

}  // namespace hooks_commands_test
}  // namespace

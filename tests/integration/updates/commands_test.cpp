// The update, release-notes and support commands through the router, as the page calls them.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "host/updates/update_run.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace commands_test {

// Sends commands through a real router and checks what comes back to the page. Each call builds a
// CommandCall with a window name, hands it to the router and waits on a future that the page reply
// fills. The fixture points the configuration folder at a temporary one before the application
// state is made, so reports land under that folder. Tests also write to the updater and support
// objects inside the shared state, to clear an address or force a phase before calling.
struct Answer {
    bool resolved = false;
    Json value;
};

class UpdateCommands : public ::testing::Test {
protected:
    // The members' initialisers run before this body, so both environment overrides are in place
    // when the state is made. The router takes the runtime by reference, so the runtime must come
    // first, and commands are installed last.
    UpdateCommands() {
        app.state = std::make_shared<app::State>();
        app.runtime = std::make_unique<app::Runtime>();
        app.router = std::make_unique<app::Router>(*app.runtime);
        app::commands_install(app);
    }

    // The reply callback shares ownership of the promise, so an answer can arrive after this frame
    // would have let it go. A resolved text is parsed as JSON; a refusal is plain text and is
    // wrapped as a JSON string instead.
    Answer call(const std::string& name, Json args = Json::object(), const std::string& window = "main") {
        auto answered = std::make_shared<std::promise<Answer>>();
        auto future = answered->get_future();
        auto reply = platform::PageReply::to_function([answered](bool resolved, std::string text) {
            answered->set_value(Answer{resolved, resolved ? Json::parse(text) : Json(text)});
        });
        EXPECT_TRUE(app.router->route(app::CommandCall{name, std::move(args), window, reply}));
        EXPECT_EQ(future.wait_for(test::ceiling(10s)), std::future_status::ready) << name;
        return future.get();
    }

    // Declaration order matters: the overrides need the folder's path, and the application,
    // declared last, is destroyed while folder and environment still stand.
    test::TempFolder temp;
    test::EnvOverride data{"XDG_CONFIG_HOME", temp.path().c_str()};
    test::EnvOverride appdata{"APPDATA", nullptr};
    app::Application app;
};

TEST_F(UpdateCommands, StatusCheckAndInstallOutsideReady) {
    const std::string idle = R"({"state":"idle","current":"0.7.4","version":null,"percent":0,"message":""})";
    // Comparing the dumped text pins the member order and the null version too.
    EXPECT_EQ(call("update_status").value.dump(), idle);

    // A check answers at once with the state before it; this build's missing endpoint then shows.
    app.state->updater->base_address.clear();
    const Answer checked = call("update_check");
    ASSERT_TRUE(checked.resolved);
    EXPECT_EQ(checked.value["state"], "idle");
    const auto deadline = std::chrono::steady_clock::now() + test::ceiling(10s);
    while (host::update_state_read(*app.state->updater).phase != core::UpdatePhase::Error &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(call("update_status").value["message"], "no update endpoint is configured in this build");

    // Ready is left out: these are the phases in which an install request must do nothing.
    for (auto phase : {core::UpdatePhase::Idle, core::UpdatePhase::Checking, core::UpdatePhase::Downloading,
                       core::UpdatePhase::Error}) {
        {
            // The guard ends with this block, before the command runs; held longer, it would block
            // any code behind the command that takes the same lock.
            std::lock_guard guard(app.state->updater->lock);
            app.state->updater->state.phase = phase;
        }
        const Answer installed = call("update_install");
        EXPECT_TRUE(installed.resolved);
        EXPECT_EQ(installed.value, false);
        EXPECT_FALSE(app.state->updater->relaunch.load());
    }
}

TEST_F(UpdateCommands, ReleaseNotesFromTheBuild) {
    const Json notes = call("release_notes").value;
    EXPECT_EQ(notes["current"], "0.7.4");
    EXPECT_EQ(notes["known"], false);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(notes["releases"].empty());
    for (const Json& release : notes["releases"]) {
        EXPECT_FALSE(release["version"].get<std::string>().empty());
        EXPECT_FALSE(release["entries"].empty() && release["lead"].get<std::string>().empty());
    }
}

TEST_F(UpdateCommands, SupportIsTheDashboardsOnly) {
    const Json report{{"body", "long enough to send"}, {"email", "a@b"}};
    // The submit call carries a readable report, so its refusal comes from the window name and not
    // from its arguments.
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"support_context", Json::object()}, {"support_logs", Json::object()}, {"support_submit", {{"report", report}}}}) {
        const Answer refused = call(name, args, "popout-1");
        EXPECT_FALSE(refused.resolved) << name;
        EXPECT_EQ(refused.value, "that is not the dashboard") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(temp / "Corvanta" / "support"));

    const Json context = call("support_context").value;
    EXPECT_EQ(context["version"], "0.7.4");
    EXPECT_TRUE(context["os"].get<std::string>().starts_with("linux "));
    EXPECT_TRUE(context["supportEmail"].is_string());
    EXPECT_TRUE(call("support_logs").value.is_string());

    const Answer unreadable = call("support_submit", {{"report", "text"}});
    EXPECT_FALSE(unreadable.resolved);
    EXPECT_NE(unreadable.value.get<std::string>().find("invalid args `report` for command `support_submit`"),
              std::string::npos)
        << unreadable.value;

    // This build has no support service: the answer says so, and the report is kept all the same.
    app.state->support->base_address.clear();
    // A failed send still resolves the command; the failure is told by "ok" in the value.
    const Answer sent = call("support_submit", {{"report", report}});
    ASSERT_TRUE(sent.resolved);
    EXPECT_EQ(sent.value["ok"], false);
    std::size_t kept = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp / "Corvanta" / "support"))
        ++kept;
    EXPECT_EQ(kept, 1u);
}

}  // namespace commands_test
}  // namespace

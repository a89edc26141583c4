// The hook endpoint inside the dashboard's own pieces: a real terminal's shell carries the token
// derived for its id, a post with that token reaches the page as "claude:changed", and
// term_activity shows the status for that terminal alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include <boost/asio/co_spawn.hpp>

#include "app/application.hpp"
#include "app/commands/terminals.hpp"
#include "app/services/hook_endpoint.hpp"
#include "host/hooks/hook_state.hpp"
#include "host/hooks/hook_token.hpp"
#include "host/log/log.hpp"
#include "host/settings/settings_store.hpp"
#include "tests/integration/hooks/http_raw.hpp"
#include "tests/integration/pty_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace hook_terminals_test {

// Counts the events sent to the main window; any thread.
class RecordingShell : public platform::Shell {
public:
    // Guards claude_changed and pairs with the condition variable. The test body waits under this
    // same lock, so a count made on another thread is either seen before the wait or wakes it.
    std::mutex lock;
    std::condition_variable changed;
    int claude_changed = 0;

    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string& label) const override { return label == "main"; }
    void window_raise(const std::string&) override {}
    std::vector<std::string> window_labels() const override { return {"main"}; }
    bool window_listens(const std::string&, const std::string&) const override { return true; }
    // Only the main window's event with the payload "null" counts. Every event wakes the waiter,
    // counted or not, so the waiter has to recheck the number itself.
    void emit_to_window(const std::string& label, const std::string& event, const std::string& payload) override {
        std::lock_guard guard(lock);
        if (label == "main" && event == "claude:changed" && payload == "null")
            ++claude_changed;
        changed.notify_all();
    }
    void emit_stream_to_window(const std::string&, const std::string&, const std::vector<StreamPart>&) override {}
    void emit_all(const std::string&, const std::string&) override {}
    // There is no window loop behind this shell, so the work runs on the caller's thread and is
    // finished before post returns.
    void post(std::function<void()> work) override { work(); }
    void exit(int) override {}
    std::optional<std::string> folder_pick(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void asset_scope_allow(const std::string&) override {}
};

class HookTerminalsTest : public ::testing::Test {
protected:
    HookTerminalsTest() {
        host::log_init("warn", "1");
        app.state = std::make_shared<app::State>();
        // The settings live in the temporary folder's "Corvanta" subfolder, under the path that
        // APPDATA is overridden with. The test later looks for claude-hooks.json in that same
        // subfolder.
        app.state->settings = host::SettingsStore::load(temp / "Corvanta" / "corvanta-settings.json");
        auto owned = std::make_unique<RecordingShell>();
        // The raw pointer is taken before ownership moves into app.shell. It stays good for as
        // long as app keeps that shell.
        shell = owned.get();
        app.shell = std::move(owned);
        app.events.attach(shell);
        app.runtime = std::make_unique<app::Runtime>();
    }
    ~HookTerminalsTest() override {
        // Weak pointers let the destructor watch the sessions without keeping them alive. A shared
        // pointer here would stop expired() from ever becoming true.
        std::vector<std::weak_ptr<host::TermSession>> sessions;
        {
            // The inner block copies the list under the registry's lock and lets the lock go
            // before the same registry is handed to term_sessions_end_all.
            std::lock_guard guard(app.state->terminals.lock);
            for (const auto& entry : app.state->terminals.sessions)
                sessions.push_back(entry.second);
        }
        host::term_sessions_end_all(app.state->terminals);
        // Each session's threads hand its exit to this app's sink: the app must outlive them.
        EXPECT_TRUE(test::eventually([&] {
            // With no sessions all_of is true, so a test that opened no terminal passes here at
            // once.
            return std::all_of(sessions.begin(), sessions.end(), [](const auto& session) { return session.expired(); });
        }));
    }

    // Blocks until the start coroutine has finished. The handler refers to the local promise, so
    // returning earlier would leave it with a dangling reference. It drops the outcome; the test
    // learns of it by asserting on app.state->hooks.
    void endpoint_start() {
        std::promise<void> ended;
        boost::asio::co_spawn(app.runtime->io(), app::hook_endpoint_start(app, {test::port_free()}),
                              [&ended](std::exception_ptr, core::Result<void>) { ended.set_value(); });
        ended.get_future().wait();
    }

    // Calls the command directly, as the main window's page would. A failure is recorded and gives
    // an empty id.
    std::string terminal_open() {
        app::CommandCall call{"term_create", Json{{"projectPath", temp.path().string()}}, "main",
                              platform::PageReply(nullptr)};
        auto created = app::term_create(app, call);
        EXPECT_TRUE(created) << created.error();
        return created ? (*created)["id"].get<std::string>() : std::string();
    }

    // The shell's environment once it runs: until its exec the child still shows ours.
    std::map<std::string, std::string> environment(const std::string& id) {
        std::map<std::string, std::string> found;
        // Each poll replaces the whole map, so after a timeout the caller gets the last snapshot
        // and must check for the key it needs. The wait is on the tile variable, not the token,
        // because the early terminal is expected to have no token.
        test::eventually([&] {
            found = environment_now(id);
            return found.count("CORVANTA_TILE") > 0;
        });
        return found;
    }

    // Takes one snapshot. A session that is gone or an environ file that cannot be read gives an
    // empty map, which the polling caller treats as "not yet".
    std::map<std::string, std::string> environment_now(const std::string& id) {
        auto session = host::term_session_find(app.state->terminals, id);
        std::map<std::string, std::string> found;
        if (!session)
            return found;
        const std::string text =
            test::proc_file("/proc/" + std::to_string(session->pty->pid()) + "/environ").value_or("");
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::string_view entry = rest.substr(0, rest.find('\0'));
            // Skips the entry and its NUL: for "A=1\0B=2" the first step removes 4 characters. The
            // last entry has no NUL here, so min keeps the removal at 3 instead of running past
            // the end.
            rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
            // Splits at the first equals sign, so "X=a=b" gives the value "a=b". Text without one
            // is skipped, and emplace keeps the first of two equal names.
            if (const auto equals = entry.find('='); equals != std::string_view::npos)
                found.emplace(entry.substr(0, equals), entry.substr(equals + 1));
        }
        return found;
    }

    // Member order matters: app_data needs the folder's path, and both overrides are in place
    // before app is built. Destruction runs the other way, so app goes while its folder still
    // exists.
    test::TempFolder temp;
    test::EnvOverride app_data{"APPDATA", temp.path().c_str()};
    // Puts a token into the test's own environment, so its absence from the early terminal shows
    // it was taken out on the way to the child.
    test::EnvOverride inherited{"CORVANTA_HOOK_TOKEN", "from-an-outer-dashboard"};
    app::Application app;
    RecordingShell* shell = nullptr;
};

TEST_F(HookTerminalsTest, APostWithTheTerminalsOwnTokenShowsInTermActivity) {
    // A terminal opened before the endpoint serves carries no token, not even an inherited one.
    const std::string early = terminal_open();
    endpoint_start();
    const auto hooks = app.state->hooks.get();
    ASSERT_TRUE(hooks);
    EXPECT_EQ(test::file_text(temp / "Corvanta" / "claude-hooks.json").has_value(), true);

    const std::string id = terminal_open();
    const auto env = environment(id);
    ASSERT_TRUE(env.count("CORVANTA_HOOK_TOKEN"));
    EXPECT_EQ(env.at("CORVANTA_TILE"), id);
    EXPECT_EQ(env.at("CORVANTA_HOOK_TOKEN"), host::hook_tile_token(hooks->state->token, id));
    // The shell gets only the value derived for its id, not the endpoint's own token from which
    // the others are derived.
    EXPECT_NE(env.at("CORVANTA_HOOK_TOKEN"), hooks->state->token);
    const auto early_env = environment(early);
    EXPECT_EQ(early_env.count("CORVANTA_HOOK_TOKEN"), 0u);
    // The count check keeps at() from throwing if the variable never showed up; the comparison
    // with the id then fails normally.
    EXPECT_EQ(early_env.count("CORVANTA_TILE") ? early_env.at("CORVANTA_TILE") : "", early);

    const std::string body = R"({"hook_event_name":"Notification","notification_type":"permission_prompt",)"
                             R"("message":"Claude needs your permission to use Bash"})";
    // The token comes from the running shell's environment, not from a fresh derivation, so the
    // post proves that what the child really holds is accepted.
    const std::string post = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(hooks->port) +
                             "\r\nx-corvanta-token: " + env.at("CORVANTA_HOOK_TOKEN") + "\r\nx-corvanta-tile: " + id +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n" + body;
    // The forged post below gets the same "{}", so this answer does not show acceptance. The event
    // and term_activity do.
    EXPECT_EQ(test::http_body(test::http_exchange(hooks->port, post)), "{}");
    {
        std::unique_lock guard(shell->lock);
        // The predicate is tested before the first sleep, so an event that came during the
        // exchange is not missed.
        EXPECT_TRUE(shell->changed.wait_for(guard, test::ceiling(10s), [this] { return shell->claude_changed == 1; }));
    }

    const Json activity = *app::term_activity(app);
    const Json& claude = activity["sessions"][id]["claude"];
    EXPECT_EQ(claude["state"], "awaiting");
    EXPECT_EQ(claude["detail"], "permission");
    EXPECT_EQ(claude["note"], "Claude needs your permission to use Bash");
    // This is the terminal's first status, so the time it began and the time of its latest report
    // are the same.
    EXPECT_EQ(claude["since"], claude["at"]);
    // The allowance is added to the left side because subtracting it from an unsigned value could
    // wrap round.
    EXPECT_GE(claude["at"].get<std::uint64_t>() + 60000, activity["now"].get<std::uint64_t>());
    EXPECT_FALSE(activity["sessions"][early].contains("claude"));
    EXPECT_EQ(activity["sessions"][id].size(), 3u);  // lastData, exited, claude

    // The early terminal's agent cannot speak for the other one with a token of its own.
    const std::string forged = "POST /hook HTTP/1.1\r\nHost: localhost\r\nx-corvanta-token: " +
                               host::hook_tile_token(hooks->state->token, early) + "\r\nx-corvanta-tile: " + id +
                               "\r\nContent-Length: 32\r\n\r\n" + R"({"hook_event_name":"SessionEnd"})";
    EXPECT_EQ(test::http_body(test::http_exchange(hooks->port, forged)), "{}");
    // The forged SessionEnd carries a token that is valid for the early terminal but names the
    // other one. The status from the first post must still be there once the exchange has been
    // answered.
    EXPECT_TRUE((*app::term_activity(app))["sessions"][id].contains("claude"));
}

}  // namespace hook_terminals_test
}  // namespace

// The chat commands of a running application on a fake agent: their replies and exact refusals,
// the permission answers they write, the events the windows get, and a send to an agent that
// does not read, which must hold no thread of the dashboard.
#include <signal.h>

#include <future>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/commands/chat.hpp"
#include "app/exit.hpp"
#include "host/log/log.hpp"
#include "host/projects/watcher.hpp"
#include "host/settings/settings_store.hpp"
#include "platform/process/job.hpp"
#include "tests/integration/chat/chat_support.hpp"

using namespace corvanta;
using namespace corvanta::test;
using core::Json;

namespace {
namespace chat_commands_test {

// Records every event as "label event payload", "*" standing for every window.
class RecordingShell : public platform::Shell {
public:
    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string& label) const override { return label == "main"; }
    void window_raise(const std::string&) override {}
    std::vector<std::string> window_labels() const override { return {"main", "popout-1"}; }
    bool window_listens(const std::string&, const std::string&) const override { return true; }
    void emit_to_window(const std::string& label, const std::string& event, const std::string& payload) override {
        record(label + " " + event + " " + payload);
    }
    void emit_stream_to_window(const std::string&, const std::string&, const std::vector<StreamPart>&) override {}
    void emit_all(const std::string& event, const std::string& payload) override { record("* " + event + " " + payload); }
    // Runs the work on the calling thread before returning, so no event loop is needed.
    void post(std::function<void()> work) override { work(); }
    void exit(int) override {}
    std::optional<std::string> folder_pick(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void asset_scope_allow(const std::string&) override {}

    // Returns a copy taken under the lock, so callers can search it while other threads go on
    // recording.
    std::vector<std::string> events() {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    // Polls, because events come from other threads some time after the command that caused them.
    // The whole text has to match, including the order of the payload's keys.
    bool has(const std::string& event) {
        return eventually([&] {
            auto all = events();
            return std::find(all.begin(), all.end(), event) != all.end();
        });
    }

private:
    void record(std::string text) {
        std::lock_guard guard(m_lock);
        m_events.push_back(std::move(text));
    }
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

// A running application whose chats talk to a fake agent process. Tests call the commands
// directly, without the router, and check three sides: the returned result, the lines the agent
// got on its stdin, and the events the shell recorded.
class ChatCommandsTest : public ::testing::Test {
protected:
    // Done once, before any agent is started. A subreaper inherits descendants whose own parent
    // has died, so what an agent leaves behind stays within this process's reach.
    static void SetUpTestSuite() { platform::job_subreaper_enable(); }

    ChatCommandsTest() {
        host::log_init("warn", "1");
        app.state = std::make_shared<app::State>();
        // Settings are loaded from the agent's temporary folder, which keeps the tests off the
        // settings of whoever runs them.
        app.state->settings = host::SettingsStore::load(agent.temp / "Corvanta" / "corvanta-settings.json");
        auto owned = std::make_unique<RecordingShell>();
        shell = owned.get();
        app.shell = std::move(owned);
        app.events.attach(shell);
        app.runtime = std::make_unique<app::Runtime>();
    }

    // Closes what the test left open and waits until the last owner of each session has let go.
    // Members are destroyed only after this body, so work still holding a session is finished
    // before `app` and the shell disappear.
    ~ChatCommandsTest() override {
        // Weak pointers, collected before the close, because the registry no longer lists the
        // sessions afterwards and strong ones would keep them from ever expiring.
        std::vector<std::weak_ptr<host::ChatSession>> sessions;
        {
            std::lock_guard guard(app.state->chats.lock);
            for (const auto& entry : app.state->chats.sessions)
                sessions.push_back(entry.second);
        }
        host::chat_sessions_close_all(app.state->chats);
        EXPECT_TRUE(eventually([&] {
            return std::all_of(sessions.begin(), sessions.end(), [](const auto& session) { return session.expired(); });
        }));
    }

    // Builds a call from the window main with no page to reply to. The tests read the command's
    // return value instead.
    app::CommandCall call(const char* name, Json args) {
        return app::CommandCall{name, std::move(args), "main", platform::PageReply(nullptr)};
    }

    // Opens a chat in the agent's folder and returns its identifier, or an empty string if that
    // was refused. EXPECT does not stop the function, so the early return is what keeps a failed
    // result from being dereferenced.
    std::string create() {
        auto created = app::chat_create(app, call("chat_create", Json{{"projectPath", agent.temp.path().string()}}));
        EXPECT_TRUE(created) << created.error();
        if (!created)
            return {};
        EXPECT_EQ((*created)["cwd"], agent.temp.path().string());
        EXPECT_EQ((*created)["accounts"].size(), 2u);
        EXPECT_EQ((*created)["accounts"][0]["cli"], "claude");
        EXPECT_EQ((*created)["accounts"][1]["cli"], "codex");
        return (*created)["id"];
    }

    // Starts an awaiting command on the runtime, as the router does, without waiting for it.
    using Awaiting = boost::asio::awaitable<core::Result<Json>> (*)(app::Application&, const app::CommandCall&);
    // The future becomes ready when the command finishes, so a test can check that a command is
    // still waiting, or call get() to wait for it.
    std::future<core::Result<Json>> begin(Awaiting command, const char* name, Json args) {
        auto promise = std::make_shared<std::promise<core::Result<Json>>>();
        auto future = promise->get_future();
        boost::asio::co_spawn(
            app.runtime->io(),
            [this, command, promise, made = call(name, std::move(args))]() -> boost::asio::awaitable<void> {
                // The command takes the call by reference. `made` sits in the closure, which
                // co_spawn keeps until the coroutine has ended, so the reference outlasts every
                // suspension.
                auto running = command(app, made);
                promise->set_value(co_await std::move(running));
            },
            boost::asio::detached);
        return future;
    }

    // Waits for the command and returns its error text. A success comes back as "<answered null>"
    // or the like, so a command that should have refused shows up as a readable mismatch, and
    // tests can expect success in the same way.
    std::string refusal(Awaiting command, const char* name, Json args) {
        auto done = begin(command, name, std::move(args)).get();
        return done ? "<answered " + done->dump() + ">" : done.error();
    }

    // Declared before `app` and so destroyed after it: the agent's folder is still there while the
    // application shuts down.
    FakeAgent agent;
    app::Application app;
    RecordingShell* shell = nullptr;
};

// The size counts base64 characters, not decoded bytes: 344 characters stand for 258 bytes. The
// content is no real PNG, so the tests using it depend on length alone.
Json image_of(std::size_t size) { return Json{{"base64", std::string(size, 'A')}, {"mediaType", "image/png"}}; }

TEST_F(ChatCommandsTest, RefusalsNameWhatWasWrongBeforeAnythingIsWritten) {
    struct Case {
        Awaiting command;
        const char* name;
        Json args;
        std::string text;
    };
    // The image rows sit right at the limits. 343 characters are too few, while 344 pass, so the
    // last row gets as far as its second image and is refused for that one, at 5,600,001. The chat
    // c9 does not exist, so a row that reports something else shows which check came first.
    const std::vector<Case> cases = {
        {app::chat_send, "chat_send", {{"id", "c9"}, {"text", "hi"}}, "no chat session c9"},
        {app::chat_interrupt, "chat_interrupt", {{"id", "c9"}}, "no chat session c9"},
        {app::chat_permit, "chat_permit", {{"id", "c9"}, {"requestId", "r1"}, {"decision", "allow"}},
         "no chat session c9"},
        // Decisions and images are checked before the chat is looked up.
        {app::chat_permit, "chat_permit", {{"id", "c9"}, {"requestId", "r1"}, {"decision", "Allow"}},
         "unknown decision Allow"},
        {app::chat_send, "chat_send", {{"id", "c9"}, {"text", ""}, {"images", {image_of(343)}}},
         "that image is too small to send — the API rejects it"},
        {app::chat_send, "chat_send", {{"id", "c9"}, {"text", ""}, {"images", {"not an object"}}},
         "that image is too small to send — the API rejects it"},
        {app::chat_send, "chat_send", {{"id", "c9"}, {"text", ""}, {"images", {image_of(344), image_of(5'600'001)}}},
         "that image is too large to send"},
    };
    for (const Case& row : cases) {
        // Cut to 120 characters because the last row alone carries more than five million.
        SCOPED_TRACE(row.args.dump().substr(0, 120));
        EXPECT_EQ(refusal(row.command, row.name, row.args), row.text);
    }
    // Closing a chat that does not exist is no refusal: it answers null, like a close that had
    // something to do.
    auto closed = app::chat_close(app, call("chat_close", Json{{"id", "c9"}}));
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, Json(nullptr));
}

TEST_F(ChatCommandsTest, PermitAnswersOnlyPendingAsksAndAlwaysOnlyWithWhatTheAgentOffered) {
    // Identifiers start at c1 in a fresh application, and the exact texts below rely on that.
    const std::string id = create();
    ASSERT_EQ(id, "c1");
    ASSERT_TRUE(begin(app::chat_send, "chat_send", {{"id", id}, {"text", "ask two"}}).get());
    // Waits for the second ask, r2, so that the permits below do not run ahead of the agent. The
    // frame goes to main, the window the call named, and not to every window.
    ASSERT_TRUE(shell->has(R"(main chat:frame {"id":"c1","frame":{"kind":"permission","requestId":"r2",)"
                           R"("toolUseId":null,"toolName":"Bash","displayName":"Bash","summary":"Bash",)"
                           R"("input":{"command":"ls 2"},"blockedPath":null,"choices":[{"label":"Always allow ls",)"
                           R"("payload":{"type":"addRules","behavior":"allow","rules":[{"toolName":"Bash",)"
                           R"("ruleContent":"ls *"}]}}]}})"));
    // The same rule as the agent's, but with its keys in another order. It has to be accepted by
    // content.
    const Json offered = Json::parse(R"({"rules":[{"ruleContent":"ls *","toolName":"Bash"}],"behavior":"allow","type":"addRules"})");
    // Without `ruleContent` the rule would cover Bash as a whole and not just ls, which the agent
    // never offered.
    const Json widened = Json::parse(R"({"type":"addRules","behavior":"allow","rules":[{"toolName":"Bash"}]})");
    auto permit = [&](Json args) {
        args["id"] = id;
        return refusal(app::chat_permit, "chat_permit", std::move(args));
    };
    // Refused attempts leave an ask open: r1 is turned down twice and can still be answered. Once
    // answered it is gone, and a second decision finds nothing pending.
    EXPECT_EQ(permit({{"requestId", "r9"}, {"decision", "allow"}}), "no pending ask r9");
    EXPECT_EQ(permit({{"requestId", "r1"}, {"decision", "always"}}), app::chat_suggestion_refused_text("r1"));
    EXPECT_EQ(permit({{"requestId", "r1"}, {"decision", "always"}, {"suggestion", widened}}),
              app::chat_suggestion_refused_text("r1"));
    EXPECT_EQ(permit({{"requestId", "r1"}, {"decision", "always"}, {"suggestion", offered}}), "<answered null>");
    EXPECT_EQ(permit({{"requestId", "r1"}, {"decision", "allow"}}), "no pending ask r1");
    EXPECT_EQ(permit({{"requestId", "r2"}, {"decision", "deny"}}), "<answered null>");
    EXPECT_EQ(refusal(app::chat_interrupt, "chat_interrupt", {{"id", id}}), "<answered null>");
    EXPECT_EQ(refusal(app::chat_interrupt, "chat_interrupt", {{"id", id}}), "<answered null>");

    // The lines pass through the agent's process, so they are awaited. The exact count then shows
    // that no refused permit wrote anything: two lines come before the answers, then one for each
    // of the two permits and the two interrupts.
    ASSERT_TRUE(agent.stdin_has(6));
    const auto lines = agent.stdin_lines();
    ASSERT_EQ(lines.size(), 6u);
    // An allow sends back the input the agent asked about. The permission has its keys in the
    // agent's order, not in the order of the `offered` value passed in.
    EXPECT_EQ(lines[2],
              R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"allow",)"
              R"("updatedInput":{"command":"ls 1"},"updatedPermissions":[{"type":"addRules","behavior":"allow",)"
              R"("rules":[{"toolName":"Bash","ruleContent":"ls *"}]}]}}})");
    EXPECT_EQ(lines[3],
              R"({"type":"control_response","response":{"subtype":"success","request_id":"r2","response":{"behavior":"deny",)"
              R"("message":"the human declined this in Corvanta"}}})");
    // Each interrupt gets a number of its own, even when the one before has just been sent.
    EXPECT_EQ(lines[4], R"({"type":"control_request","request_id":"int-1","request":{"subtype":"interrupt"}})");
    EXPECT_EQ(lines[5], R"({"type":"control_request","request_id":"int-2","request":{"subtype":"interrupt"}})");

    // Nothing was left open, so the close denies nothing; its end goes to every window.
    ASSERT_TRUE(app::chat_close(app, call("chat_close", Json{{"id", id}})));
    ASSERT_TRUE(shell->has(R"(* chat:exit {"id":"c1","exitCode":0,"stderr":null})"));
    // End of input directly follows the second interrupt. An ask still open at the close would
    // have shown up as a further line.
    EXPECT_EQ(agent.stdin_lines().back(), "<eof>");
    EXPECT_EQ(refusal(app::chat_send, "chat_send", {{"id", id}, {"text", "hi"}}), "no chat session c1");
}

TEST_F(ChatCommandsTest, ABigImageForAnAgentThatDoesNotReadHoldsNoThread) {
    // Has to be set before create(), because a process receives its environment when it is
    // started.
    EnvOverride mode{"CHAT_FAKE_MODE", "deaf"};
    const std::string id = create();
    ASSERT_FALSE(id.empty());
    // The pid is needed for the kill below. It must be positive, since kill() with zero or a
    // negative number addresses a group of processes instead of one.
    ASSERT_TRUE(eventually([&] { return agent.pid() > 0; }));
    // The largest image accepted, and far more than a pipe can buffer, so the write cannot finish
    // while the agent does not read.
    auto sent = begin(app::chat_send, "chat_send", {{"id", id}, {"text", "look"}, {"images", {image_of(5'600'000)}}});
    // All four runtime workers are free at once while the image waits on the pipe: each probe
    // holds its worker until every one of them has started.
    constexpr int k_workers = 4;
    std::mutex lock;
    std::condition_variable all_in;
    // Guarded by `lock`. It only grows, so it reaches the number of workers only if every probe
    // gets to run.
    int started = 0;
    std::vector<std::future<bool>> probes;
    for (int i = 0; i < k_workers; ++i) {
        auto probe = std::make_shared<std::promise<bool>>();
        probes.push_back(probe->get_future());
        boost::asio::post(app.runtime->io(), [&, probe] {
            std::unique_lock guard(lock);
            ++started;
            all_in.notify_all();
            // Waiting releases the lock and lets the next probe in. If the send held one worker,
            // only three probes could start, the count would stop at 3, and they would time out
            // with false.
            probe->set_value(all_in.wait_for(guard, k_patience, [&] { return started == k_workers; }));
        });
    }
    for (auto& probe : probes)
        EXPECT_TRUE(probe.get());
    // Still unanswered, so the command waits for the agent to take the line and does not report
    // success early.
    EXPECT_EQ(sent.wait_for(100ms), std::future_status::timeout);
    // A later line waits behind it, in order.
    auto interrupted = begin(app::chat_interrupt, "chat_interrupt", {{"id", id}});
    // The interrupt is short, but it may not overtake the image or land in the middle of its line.
    EXPECT_EQ(interrupted.wait_for(100ms), std::future_status::timeout);

    ::kill(agent.pid(), SIGKILL);
    // With the agent dead, the read end of the pipe is closed, and the blocked write fails instead
    // of waiting on.
    ASSERT_EQ(sent.wait_for(k_patience), std::future_status::ready);
    auto result = sent.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Broken pipe (os error 32)");
    auto second = interrupted.get();
    ASSERT_FALSE(second);
    // The queued line gets the same error, so no caller behind the failed write is left hanging.
    EXPECT_EQ(second.error(), "Broken pipe (os error 32)");
    // 137 is 128 plus 9, the number of SIGKILL.
    ASSERT_TRUE(shell->has(R"(* chat:exit {"id":"c1","exitCode":137,"stderr":null})"));
}

TEST_F(ChatCommandsTest, ExitClosesEveryChatAndEndsItsTree) {
    // The sleep time doubles as a mark that tells this run's processes from others: pid 123456
    // gives 500000 + 23456 = 523456. Even the smallest value is more than five days, so a sleep
    // that disappears has been ended and did not run out.
    const std::string seconds = std::to_string(500000 + ::getpid() % 100000);
    for (int i = 0; i < 2; ++i) {
        const std::string id = create();
        ASSERT_TRUE(begin(app::chat_send, "chat_send", {{"id", id}, {"text", "orphan " + seconds}}).get());
    }
    // Both sleeps must be seen running first, or the zero expected at the end would prove nothing.
    ASSERT_TRUE(eventually([&] { return sleeps_running(seconds) == 2; }));
    // The fixture creates no watch registry, so one whose events go nowhere is put in place before
    // the exit runs.
    app.state->watches = host::WatchRegistry::create([](const Json&) {});
    app::exit_requested(app, 0);
    // The registry must be empty as soon as the call returns, while the processes may take a
    // moment to go and are polled for.
    EXPECT_TRUE(app.state->chats.sessions.empty());
    EXPECT_TRUE(eventually([&] { return sleeps_running(seconds) == 0; }));
}

}  // namespace chat_commands_test
}  // namespace

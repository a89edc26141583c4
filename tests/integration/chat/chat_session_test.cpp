// Chat sessions on a fake agent process: the command line and environment it gets, the frames
// and the end it reports, the close that denies open asks and ends everything the agent started.
#include <signal.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "core/chat/lines.hpp"
#include "host/chat/input.hpp"
#include "host/chat/line_reader.hpp"
#include "host/chat/session.hpp"
#include "host/log/log.hpp"
#include "platform/process/job.hpp"
#include "tests/integration/chat/chat_support.hpp"

using namespace corvanta;
using namespace corvanta::test;
using core::Json;

namespace {
namespace chat_session_test {

// Runs chat sessions against the fake `claude` process and checks both ends of the pipe: the
// arguments, environment and input lines the agent logged, and the frames and exit that the
// session handed to the sink. A test starts a chat through the fixture, writes turns through the
// event loop's thread and waits on the sink, where callbacks arrive on other threads. Chats are
// numbered per registry, so the first one in a test is c1. Teardown closes every chat and waits
// until the sessions are gone before the loop stops. The last test needs no agent and feeds the
// line reader from a shell.
struct ChatEnd {
    std::string id;
    std::optional<std::int32_t> code;
    std::optional<std::string> errors;
};

// Callbacks append under the lock and wake the waiters, which look again under the same lock. The
// two vectors are public and read without it, so a test reads them after a wait has shown that
// what it expects has arrived.
class RecordingSink : public host::ChatSink {
public:
    void on_frame(const std::string& id, const std::optional<std::string>& owner, const Json& frame) override {
        std::lock_guard guard(m_lock);
        // A chat without an owner is stored with a null owner, so the recorded object has the same
        // three keys in either case and can be compared as text.
        frames.push_back(Json{{"id", id}, {"owner", owner ? Json(*owner) : Json()}, {"frame", frame}});
        m_changed.notify_all();
    }
    void on_exit(const std::string& id, std::optional<std::int32_t> code,
                 const std::optional<std::string>& errors) override {
        std::lock_guard guard(m_lock);
        ends.push_back(ChatEnd{id, code, errors});
        m_changed.notify_all();
    }

    // The count runs from the sink's creation, not from the last wait: after one ready frame,
    // three more are awaited with wait_frames(4). Gives false when patience runs out, and more
    // frames than asked for also pass.
    bool wait_frames(std::size_t count) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, k_patience, [&] { return frames.size() >= count; });
    }
    // An end that came before the call is found at once, since the whole list is searched. Empty
    // means that none came in time.
    std::optional<ChatEnd> wait_end(const std::string& id) {
        std::unique_lock guard(m_lock);
        std::optional<ChatEnd> found;
        // The predicate runs with the lock held, so it may walk the ends. The wait's own result is
        // not needed, because `found` stays empty on a timeout.
        m_changed.wait_for(guard, k_patience, [&] {
            for (const auto& end : ends)
                if (end.id == id)
                    found = end;
            return found.has_value();
        });
        return found;
    }
    std::vector<std::string> kinds() {
        std::lock_guard guard(m_lock);
        std::vector<std::string> found;
        for (const auto& frame : frames)
            found.push_back(frame["frame"]["kind"]);
        return found;
    }

    std::vector<Json> frames;
    std::vector<ChatEnd> ends;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// Blocks until the event loop has written the line or given up on it, which is what lets the
// callback borrow the local promise. Call it from the test's thread: on the loop's own thread it
// would wait for itself.
core::Result<void> send_now(host::ChatSession& session, const Json& line) {
    std::promise<core::Result<void>> written;
    session.input->send(line, [&](core::Result<void> result) { written.set_value(std::move(result)); });
    return written.get_future().get();
}

Json user_turn(const std::string& text) { return core::chat_user_turn({}, text); }

class ChatSessionTest : public ::testing::Test {
protected:
    // Set once for the whole suite, as it concerns this process and not a single chat: what an
    // agent leaves behind is then handed to this process when the agent ends.
    static void SetUpTestSuite() { platform::job_subreaper_enable(); }

    // The loop's thread starts in the body, when all members exist. The work guard keeps run()
    // from returning while there is nothing to do yet.
    ChatSessionTest() {
        host::log_init("warn", "1");
        m_thread = std::thread([this] { m_io.run(); });
    }

    // Order matters here: note the sessions, close them, wait for them to go, and only then stop
    // the loop they write through.
    ~ChatSessionTest() override {
        // Weak pointers, taken before the close empties the registry: they let the wait below see
        // each session go without keeping it alive.
        std::vector<std::weak_ptr<host::ChatSession>> sessions;
        {
            std::lock_guard guard(registry.lock);
            for (const auto& entry : registry.sessions)
                sessions.push_back(entry.second);
        }
        host::chat_sessions_close_all(registry);
        // The readers hand the end to this test's sink: it must outlive them.
        EXPECT_TRUE(eventually([&] {
            return std::all_of(sessions.begin(), sessions.end(), [](const auto& session) { return session.expired(); });
        }));
        // Without this the guard would keep run() going and the join would never return.
        m_guard.reset();
        m_thread.join();
    }

    // Fills in the owner "main" when the test gave none, which is the owner seen in the recorded
    // frames. The result is handed back unchecked, for tests that expect a failure.
    core::Result<host::ChatStarted> start(host::ChatSpawn spawn = {}) {
        if (!spawn.owner)
            spawn.owner = "main";
        return host::chat_session_start(registry, sink, std::move(spawn), m_io.get_executor());
    }

    // For tests that need a running chat: a failed start is recorded as a test failure and gives
    // null, so callers assert on the pointer before using it. The pointer keeps the session alive
    // until the test drops it.
    std::shared_ptr<host::ChatSession> started(host::ChatSpawn spawn = {}) {
        auto made = start(std::move(spawn));
        EXPECT_TRUE(made) << made.error();
        return made ? host::chat_session_find(registry, made->id) : nullptr;
    }

    // Runs `hold` on the event loop that writes the agents' input, which waits for it meanwhile.
    void hold_input(std::function<void()> hold) { boost::asio::post(m_io, std::move(hold)); }

    // Declared first so that the changed PATH and log folder are in place before any chat starts,
    // and are undone last, after the loop's thread has been joined.
    FakeAgent agent;
    host::ChatRegistry registry;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

private:
    boost::asio::io_context m_io;
    // Built from m_io's executor, so it must stay declared after m_io.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard{m_io.get_executor()};
    std::thread m_thread;
};

// Compared as a whole and in order; a chat's own options are expected after these.
const std::vector<std::string> k_fixed_args = {"-p",          "--input-format", "stream-json",
                                               "--output-format", "stream-json", "--include-partial-messages",
                                               "--verbose",   "--permission-prompt-tool", "stdio"};

TEST_F(ChatSessionTest, AgentGetsItsCommandLineACleanedEnvironmentAndTheInitializeRequestFirst) {
    EnvOverride outer{"CLAUDECODE", "1"};
    EnvOverride colour{"NO_COLOR", "1"};
    EnvOverride pid{"CLAUDE_PID", "4242"};
    EnvOverride prompt{"GIT_TERMINAL_PROMPT", "0"};
    EnvOverride token{"CORVANTA_HOOK_TOKEN", "a terminal's secret"};
    EnvOverride kept{"CHAT_TEST_KEPT", "yes"};
    host::ChatSpawn spawn;
    spawn.project_path = (agent.temp / "project").string();
    std::filesystem::create_directories(spawn.project_path);
    // The same name twice: the later entry wins, so /accounts/late is expected below. NO_COLOR
    // here also replaces the 1 inherited from the test's environment.
    spawn.env = {{"NO_COLOR", "2"}, {"CLAUDE_CONFIG_DIR", "/accounts/work"}, {"CLAUDE_CONFIG_DIR", "/accounts/late"}};
    spawn.resume = "abc";
    // An empty model is still a given one, so `--model` is passed with an empty argument rather
    // than left out.
    spawn.model = "";
    spawn.permission_mode = "plan";
    auto made = start(spawn);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->id, "c1");
    EXPECT_EQ(made->cwd, spawn.project_path);
    // Waits until the agent has logged an input line, so the logs read below come from a process
    // that is up.
    ASSERT_TRUE(agent.stdin_has(1));

    std::vector<std::string> args = k_fixed_args;
    args.insert(args.end(), {"--resume", "abc", "--model", "", "--permission-mode", "plan"});
    EXPECT_EQ(agent.logged("argv.json"), Json(args));
    const Json env = agent.logged("env.json");
    // All four were set in this process above, so their absence shows that they were taken out and
    // not merely never there.
    for (const char* gone : {"CLAUDECODE", "CLAUDE_PID", "GIT_TERMINAL_PROMPT", "CORVANTA_HOOK_TOKEN"})
        EXPECT_FALSE(env.contains(gone)) << gone;
    EXPECT_EQ(env["NO_COLOR"], "2");
    EXPECT_EQ(env["CLAUDE_CONFIG_DIR"], "/accounts/late");
    EXPECT_EQ(env["CHAT_TEST_KEPT"], "yes");
    // Nothing is added: no colour or terminal variables.
    EXPECT_EQ(env.contains("FORCE_COLOR"), std::getenv("FORCE_COLOR") != nullptr);
    EXPECT_EQ(agent.stdin_lines()[0], R"({"type":"control_request","request_id":"init-1","request":{"subtype":"initialize"}})");
}

TEST_F(ChatSessionTest, WorkingFolderFallsBackAndFailedStartsUseTheirNumber) {
    const std::string file = (agent.temp / "a-file").string();
    file_write(file, "x");
    // No path at all and a path that is no folder both run in the home folder, while the session
    // keeps the path as it was asked for.
    for (const std::string& path : {std::string(), file}) {
        host::ChatSpawn spawn;
        spawn.project_path = path;
        auto made = start(spawn);
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made->cwd, agent.home.string());
        EXPECT_EQ(host::chat_session_find(registry, made->id)->project_path, path);
        host::chat_session_close(registry, made->id);
    }
    {
        // Two entries, as counted in the message. The override ends with this block, so the next
        // start finds the fake agent again.
        EnvOverride bare{"PATH", "/nonexistent-a:/nonexistent-b"};
        auto missing = start();
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "no `claude` found — looked for claude in 2 PATH entries, " +
                                       (agent.home / ".local" / "bin").string() + ", " +
                                       (agent.home / ".claude" / "local").string() +
                                       ". Install the Claude Code CLI, or start Corvanta from a shell that has it.");
    }
    auto next = start();
    ASSERT_TRUE(next) << next.error();
    // The two fallback chats took c1 and c2, and the failed start used up c3.
    EXPECT_EQ(next->id, "c4");
}

TEST_F(ChatSessionTest, FramesFollowTheAgentsLinesAndItsEndCarriesCodeAndErrors) {
    auto session = started();
    ASSERT_TRUE(session);
    ASSERT_TRUE(sink->wait_frames(1));
    ASSERT_TRUE(send_now(*session, user_turn("hi")));
    // One ready frame and three for the turn: delta, assistant and done.
    ASSERT_TRUE(sink->wait_frames(4));
    EXPECT_EQ(sink->kinds(), (std::vector<std::string>{"ready", "delta", "assistant", "done"}));
    // Compared as text to pin the order of the keys and the explicit null for a permission mode
    // that is not known.
    EXPECT_EQ(sink->frames[0].dump(),
              R"({"id":"c1","owner":"main","frame":{"kind":"ready","sessionId":"s-fake","tools":["Bash","Read"],"permissionMode":null}})");
    EXPECT_EQ(sink->frames[2]["frame"]["text"], "you said hi");
    {
        // The session's state is shared with other threads, so it is read under its lock.
        std::lock_guard guard(session->state_lock);
        EXPECT_EQ(session->state.agent_session_id, "s-fake");
    }
    EXPECT_EQ(agent.logged("argv.json"), Json(k_fixed_args));

    ASSERT_TRUE(send_now(*session, user_turn("quit")));
    auto end = sink->wait_end("c1");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, std::optional<std::int32_t>(5));
    EXPECT_EQ(end->errors, std::optional<std::string>("quitting as asked"));
    {
        std::lock_guard guard(session->state_lock);
        EXPECT_TRUE(session->state.ended);
    }
    // The chat stays registered; a write to the agent that went fails with the system's reason.
    ASSERT_EQ(host::chat_session_find(registry, "c1"), session);
    auto late = send_now(*session, user_turn("anyone?"));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "Broken pipe (os error 32)");
    host::chat_session_close(registry, "c1");
    // After the close the input refuses by itself, with its own message in place of the pipe's
    // error.
    auto closed = send_now(*session, user_turn("anyone?"));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "this chat has ended");
}

TEST_F(ChatSessionTest, AnAgentThatEndsAtOnceReportsWhy) {
    // 41 lines of 100 characters joined by line feeds. Forty of them make 4039 characters, still
    // under 4096; the next brings it to 4140, so it is the last line kept.
    std::string flood;
    for (int i = 0; i < 41; ++i)
        flood += (i ? "\n" : "") + fmt::format("{:03}", i) + std::string(97, 'e');
    struct Case {
        const char* mode;
        std::optional<std::int32_t> code;
        std::optional<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"exit", 3, "error: unknown option '--input-format'"},
        {"signal", 128 + SIGTERM, std::nullopt},
        // Whole lines until 4 KiB are passed; the rest are read and dropped.
        {"flood", 0, flood},
        {"late", 4, "error: the licence server did not answer"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mode);
        // Set before the start, because the agent inherits it, and undone at the end of each
        // round.
        EnvOverride mode{"CHAT_FAKE_MODE", row.mode};
        auto made = start();
        ASSERT_TRUE(made) << made.error();
        // The sink gathers the ends of all four chats, so each round waits for its own id.
        auto end = sink->wait_end(made->id);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->code, row.code);
        EXPECT_EQ(end->errors, row.errors);
    }
}

TEST_F(ChatSessionTest, AnAgentGoneBeforeItsFirstLineStillStartsAndReportsWhy) {
    EnvOverride mode{"CHAT_FAKE_MODE", "gone"};
    // The input's writer is held until the agent has gone, as on a busy machine: the initialize
    // request then meets a closed pipe.
    hold_input([&] { sink->wait_end("c1"); });
    auto made = start();
    // The failed write of the initialize request does not fail the start; the reason comes with
    // the end, in the agent's own words.
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->id, "c1");
    auto end = sink->wait_end(made->id);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, std::optional<std::int32_t>(3));
    EXPECT_EQ(end->errors, std::optional<std::string>("error: no licence for this folder"));
    EXPECT_EQ(agent.logged("argv.json"), Json(k_fixed_args));
    // Registered like any chat whose agent ended, until the page closes it.
    EXPECT_TRUE(host::chat_session_find(registry, made->id));
}

TEST_F(ChatSessionTest, CloseDeniesEveryOpenAskAndEndsWhatTheAgentLeftRunning) {
    // A duration made from the process id, so that parallel runs do not count each other's sleeps:
    // process 123456 gives 623456 seconds. That is also far too long to run out during the test.
    const std::string seconds = std::to_string(600000 + ::getpid() % 100000);
    auto session = started();
    ASSERT_TRUE(session);
    ASSERT_TRUE(send_now(*session, user_turn("ask two")));
    ASSERT_TRUE(send_now(*session, user_turn("orphan " + seconds)));
    ASSERT_TRUE(sink->wait_frames(4));  // ready, two asks, the reply
    EXPECT_EQ(sink->kinds(), (std::vector<std::string>{"ready", "permission", "permission", "assistant"}));
    {
        std::lock_guard guard(session->state_lock);
        // The size is asserted first, since the lookups below would insert an empty ask under a
        // missing id.
        ASSERT_EQ(session->state.pending_asks.size(), 2u);
        EXPECT_EQ(session->state.pending_asks["r2"].input, Json({{"command", "ls 2"}}));
        EXPECT_EQ(session->state.pending_asks["r2"].choices.size(), 1u);
    }
    // The sleep must be seen running before the close, or finding none afterwards would prove
    // nothing.
    ASSERT_TRUE(eventually([&] { return sleeps_running(seconds) == 1; }));

    const auto before = std::chrono::steady_clock::now();
    host::chat_session_close(registry, "c1");
    EXPECT_LT(std::chrono::steady_clock::now() - before, test::ceiling(5s));
    EXPECT_FALSE(host::chat_session_find(registry, "c1"));
    EXPECT_TRUE(eventually([&] { return sleeps_running(seconds) == 0; }));
    // The agent's input log is read only once the agent has ended, when it is complete.
    ASSERT_TRUE(sink->wait_end("c1"));
    const auto lines = agent.stdin_lines();
    ASSERT_EQ(lines.size(), 6u);
    for (int n : {1, 2})
        EXPECT_EQ(lines[2 + n],
                  fmt::format(R"({{"type":"control_response","response":{{"subtype":"success","request_id":"r{}",)"
                              R"("response":{{"behavior":"deny","message":"the chat tile was closed"}}}}}})",
                              n));
    EXPECT_EQ(lines[5], "<eof>");
    host::chat_session_close(registry, "c1");  // a second close does nothing
}

TEST_F(ChatSessionTest, NoDescriptorOrThreadOutlivesAChat) {
    // One chat in and out: the event loop's own reactor descriptors are made on first use, once.
    auto chat_in_and_out = [&](const std::string& id) {
        // Expires when the last owner lets go. The test's own pointer lives in the inner block so
        // that it does not hold the session up.
        std::weak_ptr<host::ChatSession> kept;
        {
            auto session = started();
            ASSERT_TRUE(session);
            ASSERT_TRUE(send_now(*session, user_turn("hi")));
            kept = session;
            host::chat_session_close(registry, id);
        }
        ASSERT_TRUE(sink->wait_end(id));
        EXPECT_TRUE(eventually([&] { return kept.expired(); }));
    };
    // Linux keeps one entry here for each thread of the process.
    auto threads = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}); };
    chat_in_and_out("c1");
    const auto descriptors = open_descriptors();
    const auto before = threads();
    chat_in_and_out("c2");
    // Polled, since a thread can take a moment to leave after its session is gone.
    EXPECT_TRUE(eventually([&] { return threads() == before; }));
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST(ChatLines, CutAtLineFeedsDropOverlongLinesAndStopAtBadUtf8) {
    platform::PipedSpawn spawn;
    spawn.program = "/bin/sh";
    // A raw string, so the escapes reach the shell's printf untouched. It yields lines with and
    // without a carriage return, one of ten bytes and one that ends in a byte UTF-8 never uses.
    spawn.args = {"-c", R"(printf 'a\r\n\r\n0123456789\nc\nlast\377\nnever\n')"};
    spawn.cwd = "/";
    auto child = platform::PipedChild::spawn(spawn);
    ASSERT_TRUE(child) << child.error();
    auto output = (*child)->output_take();
    std::vector<std::string> lines;
    std::vector<std::size_t> dropped;
    // With a limit of 5, "0123456789" is reported by its size, 10, and reading goes on with "c".
    // The bad byte stops the reading, so neither its line nor "never" is handed on.
    host::chat_lines_read(
        *output, [&](std::string_view line) { lines.emplace_back(line); },
        [&](std::size_t size) { dropped.push_back(size); }, 5);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(dropped, (std::vector<std::size_t>{10}));
    // Reading stopped before the end of the output, so the output is let go before the child is
    // waited for.
    output.reset();
    (*child)->wait();
}

}  // namespace chat_session_test
}  // namespace

// Terminal sessions with a real bash: scrollback, owner handover, exits, no leaks, and input that a
// stuck program does not read.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/terminals/session.hpp"
#include "tests/integration/pty_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;

namespace {

// Drives real bash sessions through the terminal host and checks what reaches the sink: output
// under the owner it was delivered to, and the exit code. `RecordingSink` keeps both behind one
// mutex and wakes waiting tests through a condition variable. The usual path is spawn, write a
// command, wait for its output, then end the session and wait for the exit. The input tests use
// `StuckTerminal`, whose foreground program reads nothing, to fill the input queue. Commands print
// computed results, so the echo of the typed line cannot pass for output.
class RecordingSink final : public host::TermSink {
public:
    void on_data(const std::string&, const std::optional<std::string>& owner, const std::string& data,
                 std::uint64_t) override {
        std::lock_guard guard(m_lock);
        m_chunks.emplace_back(owner.value_or(""), data);
        m_changed.notify_all();
    }
    // The code may itself be absent, so a separate flag records that the exit happened.
    void on_exit(const std::string&, std::optional<std::int32_t> code) override {
        std::lock_guard guard(m_lock);
        m_exit = code;
        m_exited = true;
        m_changed.notify_all();
    }
    // Joins the owner's chunks in arrival order, so a text split between two chunks is still
    // found.
    std::string text_for(const std::string& owner) {
        std::lock_guard guard(m_lock);
        std::string text;
        for (const auto& [who, data] : m_chunks)
            if (who == owner)
                text += data;
        return text;
    }
    // `text_for` takes the lock itself, so it must run before this function locks; the mutex is
    // not recursive. A chunk arriving between the search and the wait gives no wake-up, and the 50
    // ms limit on the wait makes up for that.
    bool wait_text(const std::string& owner, const std::string& needle, std::chrono::seconds limit = test::ceiling(20s)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (text_for(owner).find(needle) != std::string::npos)
                return true;
            std::unique_lock guard(m_lock);
            m_changed.wait_for(guard, 50ms);
        }
        return false;
    }
    // The outer optional is empty when the limit passes; the inner one is empty when the session
    // ended without a code. An exit that came before the call is returned at once.
    std::optional<std::optional<std::int32_t>> wait_exit(std::chrono::seconds limit = test::ceiling(10s)) {
        std::unique_lock guard(m_lock);
        if (!m_changed.wait_for(guard, limit, [&] { return m_exited; }))
            return std::nullopt;
        return m_exit;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, std::string>> m_chunks;
    std::optional<std::int32_t> m_exit;
    bool m_exited = false;
};

// The count includes `.`, `..` and the descriptor opened to read the folder. These are the same in
// each call, so only a comparison of two counts means anything.
int open_descriptors() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder))
            ++count;
        ::closedir(folder);
    }
    return count;
}

host::TermSpawn bash_spawn(std::string owner) {
    host::TermSpawn spawn;
    spawn.shell = "bash";
    spawn.owner = std::move(owner);
    spawn.tile_var = "CORVANTA_TILE";
    spawn.env = {{"PS1", "$ "}, {"NO_COLOR", "1"}};
    return spawn;
}

}  // namespace

TEST(TermSession, OutputFollowsTheOwnerWithoutLossOrDoubling) {
    host::TermRegistry registry;
    auto sink = std::make_shared<RecordingSink>();
    auto spawned = host::pty_spawn(registry, sink, bash_spawn("main"));
    ASSERT_TRUE(spawned) << spawned.error();
    // The echoed line contains `$((40+2))`; only the shell's output contains `FIRST-42`.
    ASSERT_TRUE(host::term_session_write(registry, spawned->id, "echo FIRST-$((40+2))\r"));
    ASSERT_TRUE(sink->wait_text("main", "FIRST-42"));

    auto session = host::term_session_find(registry, spawned->id);
    // Attaching makes `popout-1` the owner and returns the earlier output as backlog, so the new
    // window need not have been sent it.
    auto attached = host::term_session_attach(*session, "popout-1");
    EXPECT_NE(attached.backlog.find("FIRST-42"), std::string::npos);
    ASSERT_TRUE(host::term_session_write(registry, spawned->id, "echo SECOND-$((40+3))\r"));
    ASSERT_TRUE(sink->wait_text("popout-1", "SECOND-43"));
    EXPECT_EQ(sink->text_for("main").find("SECOND-43"), std::string::npos);
    EXPECT_EQ(host::term_session_owner(registry, spawned->id), "popout-1");
    EXPECT_TRUE(host::term_session_end(registry, spawned->id));
    // The first call removed the session, so ending it again reports false.
    EXPECT_FALSE(host::term_session_end(registry, spawned->id));
    auto code = sink->wait_exit();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1) << "a kill the host made reads as exit code 1";
}

TEST(TermSession, EnvironmentDropsAgentVariablesAndEndsWithTheTile) {
    host::TermSpawn spawn;
    spawn.env = {{"TERM", "dumb"}, {"CORVANTA_TILE", "forged"}, {"EXTRA", "1"}};
    spawn.tile_var = "CORVANTA_TILE";
    // `NO_COLOR` and `CLAUDECODE` are dropped from the inherited variables and `FORCE_COLOR` is
    // added. The forged tile value gives way to the real id, `t7`. The result is compared as a
    // list, so the order counts as well.
    auto env = host::term_environment({{"NO_COLOR", "1"}, {"CLAUDECODE", "1"}, {"HOME", "/h"}}, spawn, "t7");
    std::vector<std::pair<std::string, std::string>> expected{
        {"HOME", "/h"}, {"FORCE_COLOR", "1"}, {"TERM", "dumb"}, {"CORVANTA_TILE", "t7"}, {"EXTRA", "1"}};
    EXPECT_EQ(env, expected);
}

TEST(TermSession, ScrollbackKeepsWholeNewestChunksWithinTheCap) {
    // No shell is started; appending output needs only the session's own state.
    host::TermSession session;
    for (int i = 0; i < 30; ++i)
        (void)host::pty_output_append(session, std::string(10000, static_cast<char>('a' + i % 26)));
    // Of 30 chunks of 10000 bytes, 26 stay: 260000 bytes fit under the cap and 270000 would not.
    // Old chunks are dropped whole, never cut.
    EXPECT_EQ(session.state.scrollback.size(), 26u);
    EXPECT_EQ(session.state.total_bytes, 260000u);
    (void)host::pty_output_append(session, std::string(300000, 'z'));
    EXPECT_EQ(session.state.scrollback.size(), 1u) << "the newest chunk always stays, even above the cap";
}

TEST(TermSession, ShellExitKeepsTheSessionAndItsBacklogAndLeaksNoDescriptor) {
    // Counted before the registry exists, so that everything the session opens has to be closed
    // again to get back to this number.
    int before = open_descriptors();
    {
        host::TermRegistry registry;
        auto sink = std::make_shared<RecordingSink>();
        auto spawned = host::pty_spawn(registry, sink, bash_spawn("main"));
        ASSERT_TRUE(spawned) << spawned.error();
        ASSERT_TRUE(host::term_session_write(registry, spawned->id, "echo BYE; exit 5\r"));
        auto code = sink->wait_exit();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 5);
        // A shell that exits by itself stays in the registry, unlike a session that was ended, so
        // a window can still attach and read the last output.
        auto session = host::term_session_find(registry, spawned->id);
        ASSERT_TRUE(session);
        auto attached = host::term_session_attach(*session, "main");
        EXPECT_TRUE(attached.exited);
        EXPECT_EQ(attached.exit_code, 5);
        EXPECT_NE(attached.backlog.find("BYE"), std::string::npos);
        EXPECT_TRUE(host::term_session_write(registry, spawned->id, "ignored\r")) << "input to an ended terminal is dropped, not refused";
        // An id that was never handed out is treated the same way: the input is dropped and the
        // call succeeds.
        EXPECT_TRUE(host::term_session_write(registry, "t999", "ignored\r"));
        host::term_sessions_end_all(registry);
        session.reset();
    }
    // The reader and waiter let go of their shares at the end of output and exit.
    auto deadline = std::chrono::steady_clock::now() + test::ceiling(10s);
    // The descriptors are closed on other threads, a little after the scope ends, so the count is
    // polled.
    while (open_descriptors() != before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(open_descriptors(), before);
}

TEST(TermSession, EndAllEndsEverySessionAndTheDaemonsThatLeftThem) {
    host::TermRegistry registry;
    std::vector<std::shared_ptr<RecordingSink>> sinks;
    for (int i = 0; i < 3; ++i) {
        sinks.push_back(std::make_shared<RecordingSink>());
        auto spawned = host::pty_spawn(registry, sinks.back(), bash_spawn("main"));
        ASSERT_TRUE(spawned) << spawned.error();
        // `setsid -f` moves the sleep into a session of its own, so ending the shell's session
        // alone would not reach it. The odd duration makes it recognisable in the process table.
        ASSERT_TRUE(host::term_session_write(registry, spawned->id, "setsid -f sleep 271828; echo UP-$((40+2))\r"));
        ASSERT_TRUE(sinks.back()->wait_text("main", "UP-42")) << sinks.back()->text_for("main");
    }
    // The arguments in a process's command line are separated by null bytes, hence the explicit
    // length: 5 + 1 + 6 + 1 = 13. The literal is split because `\0` followed by `27` would be read
    // as one octal escape.
    const std::string daemon("sleep\0" "271828\0", 13);
    auto daemons = [&] {
        int count = 0;
        // A zombie has already ended and only waits to be reaped, so it does not count as running.
        for (const auto& [pid, info] : test::process_table())
            count += info.cmdline == daemon && info.state != 'Z';
        return count;
    };
    // `setsid -f` returns without waiting for the sleep, so `UP-42` can appear before the process
    // does.
    ASSERT_TRUE(test::eventually([&] { return daemons() == 3; }));

    host::term_sessions_end_all(registry);
    EXPECT_TRUE(registry.sessions.empty());
    for (auto& sink : sinks) {
        auto code = sink->wait_exit();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 1);
    }
    EXPECT_TRUE(test::eventually([&] { return daemons() == 0; }));
}

namespace {

using Clock = std::chrono::steady_clock;

// Input to a bash whose foreground program does not read it: `sleep 30` with a line typed ahead.
class StuckTerminal {
public:
    // `ASSERT_` macros cannot be used in a constructor, so failures are added by hand and `stuck`
    // stays false for the test to check.
    explicit StuckTerminal(host::TermRegistry& registry) : m_registry(registry) {
        auto spawned = host::pty_spawn(registry, sink, bash_spawn("main"));
        if (!spawned) {
            ADD_FAILURE() << spawned.error();
            return;
        }
        id = spawned->id;
        if (!host::term_session_write(registry, id, "sleep 30\r")) {
            ADD_FAILURE() << "the shell took no input";
            return;
        }
        // The shell leads its own session, so its pid is the session id of what it starts. This
        // tells the sleep of this terminal from that of another one.
        const int shell = host::term_session_find(registry, id)->pty->pid();
        const std::string sleep_30("sleep\0" "30\0", 9);
        if (!test::eventually([&] {
                for (const auto& [pid, info] : test::process_table())
                    if (info.cmdline == sleep_30 && info.session == shell)
                        return true;
                return false;
            }))
            ADD_FAILURE() << "sleep 30 did not start";
        else
            stuck = host::term_session_write(registry, id, "echo typed-$((6*7))\r").ok();
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::string id;
    bool stuck = false;

private:
    host::TermRegistry& m_registry;
};

// 64 KiB of comment lines that end in a command whose output names the chunk.
std::string paste_chunk(int number) {
    std::string chunk;
    // Each line is 64 bytes and short enough for the terminal's line buffer; as a comment it makes
    // bash do nothing.
    const std::string line = "#" + std::string(62, 'x') + "\r";
    const std::string marker = "echo chunk-$((" + std::to_string(number) + "+1000))\r";
    // Room for the marker is kept free. For number 0 it takes 23 bytes, so 1023 lines fit and the
    // chunk is 65495 bytes long.
    while (chunk.size() + line.size() + marker.size() <= 65536)
        chunk += line;
    return chunk + marker;
}

// Adding 1000 gives the numbers used here four digits each, so no marker is the beginning of
// another, as `chunk-1` would be of `chunk-10`.
std::string chunk_output(int number) { return "chunk-" + std::to_string(number + 1000); }

std::string refusal_for(const std::string& id) {
    return "Terminal " + id + " is not reading its input; this input was not sent because more than 1 MiB would be waiting.";
}

}  // namespace

TEST(TermSessionInput, StuckProgramNeitherBlocksTheCallerNorLosesOrReordersInput) {
    host::TermRegistry registry;
    StuckTerminal terminal(registry);
    ASSERT_TRUE(terminal.stuck);

    // Until the bound every chunk is taken at once; the one past it is refused whole.
    int accepted = 0;
    std::optional<std::string> refusal;
    for (int number = 0; number < 40 && !refusal; ++number) {
        const auto asked = Clock::now();
        auto written = host::term_session_write(registry, terminal.id, paste_chunk(number));
        // The caller must get its answer at once whether the chunk is queued or refused, even
        // though nothing reads the terminal.
        EXPECT_LT(Clock::now() - asked, test::ceiling(50ms)) << "chunk " << number;
        if (written)
            ++accepted;
        else
            refusal = written.error();
    }
    ASSERT_TRUE(refusal) << "more than 2.5 MiB taken";
    EXPECT_EQ(*refusal, refusal_for(terminal.id));
    // Sixteen chunks of just under 64 KiB come to slightly less than 1 MiB, so at least that many
    // must be taken.
    EXPECT_GE(accepted, 16) << "the bound is 1 MiB of waiting input";

    // Ctrl-C goes ahead of everything waiting and ends the sleep; what waited follows in order.
    const auto interrupted = Clock::now();
    ASSERT_TRUE(host::term_session_write(registry, terminal.id, "\x03"));
    ASSERT_TRUE(terminal.sink->wait_text("main", "typed-42"));
    EXPECT_LT(Clock::now() - interrupted, test::ceiling(10s)) << "the interrupt waited behind the input";
    ASSERT_TRUE(terminal.sink->wait_text("main", chunk_output(accepted - 1), test::ceiling(120s)));
    const std::string output = terminal.sink->text_for("main");
    std::size_t at = output.find("typed-42");
    for (int number = 0; number < accepted; ++number) {
        // Each search starts where the previous marker was found, so a chunk that ran too early is
        // not found and the test fails.
        std::size_t next = output.find(chunk_output(number), at);
        ASSERT_NE(next, std::string::npos) << chunk_output(number) << " missing or out of order";
        at = next;
    }
    ASSERT_TRUE(host::term_session_write(registry, terminal.id, "echo done-$((6*9))\r"));
    ASSERT_TRUE(terminal.sink->wait_text("main", "done-54"));
    // Numbering starts at 0, so `accepted` is also the number of the refused chunk. `done-54` was
    // sent later and has already appeared, so any output of that chunk would be there by now.
    EXPECT_EQ(terminal.sink->text_for("main").find(chunk_output(accepted)), std::string::npos)
        << "the refused chunk was written";
    host::term_sessions_end_all(registry);
}

TEST(TermSessionInput, BroadcastAnswersAtOnceAndRefusesOnlyWhereTheQueueIsFull) {
    host::TermRegistry registry;
    StuckTerminal full(registry);
    StuckTerminal open(registry);
    ASSERT_TRUE(full.stuck && open.stuck);
    int number = 0;
    // Fills the queue until a chunk is refused; the limit of 40 stops the loop if that never
    // happens.
    while (host::term_session_write(registry, full.id, paste_chunk(number)))
        ASSERT_LT(++number, 40);

    const auto asked = Clock::now();
    // The full terminal comes first, so the test shows that its refusal does not keep the input
    // from those after it. Number 500 is outside the range used for filling, and the unknown
    // `t999` adds nothing to the error.
    auto written = host::term_sessions_write(registry, {full.id, "t999", open.id}, paste_chunk(500));
    EXPECT_LT(Clock::now() - asked, test::ceiling(50ms));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), refusal_for(full.id));

    // Interrupting the sleep lets bash read the broadcast chunk; its output, `chunk-1500`, proves
    // that it was queued there although the call as a whole reported an error.
    ASSERT_TRUE(host::term_session_write(registry, open.id, "\x03"));
    EXPECT_TRUE(open.sink->wait_text("main", chunk_output(500)));
    host::term_sessions_end_all(registry);
}

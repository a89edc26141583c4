// Terminal sessions with a real bash: scrollback, owner handover, exits, no leaks.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/terminals/session.hpp"

using namespace corvanta;
using namespace std::chrono_literals;

namespace {

class RecordingSink final : public host::TermSink {
public:
    void on_data(const std::string&, const std::optional<std::string>& owner, const std::string& data) override {
        std::lock_guard guard(m_lock);
        m_chunks.emplace_back(owner.value_or(""), data);
        m_changed.notify_all();
    }
    void on_exit(const std::string&, std::optional<std::int32_t> code) override {
        std::lock_guard guard(m_lock);
        m_exit = code;
        m_exited = true;
        m_changed.notify_all();
    }
    std::string text_for(const std::string& owner) {
        std::lock_guard guard(m_lock);
        std::string text;
        for (const auto& [who, data] : m_chunks)
            if (who == owner)
                text += data;
        return text;
    }
    bool wait_text(const std::string& owner, const std::string& needle, std::chrono::seconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (text_for(owner).find(needle) != std::string::npos)
                return true;
            std::unique_lock guard(m_lock);
            m_changed.wait_for(guard, 50ms);
        }
        return false;
    }
    std::optional<std::optional<std::int32_t>> wait_exit(std::chrono::seconds limit = 10s) {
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
    host::term_session_write(registry, spawned->id, "echo FIRST-$((40+2))\r");
    ASSERT_TRUE(sink->wait_text("main", "FIRST-42"));

    auto session = host::term_session_find(registry, spawned->id);
    auto attached = host::term_session_attach(*session, "popout-1");
    EXPECT_NE(attached.backlog.find("FIRST-42"), std::string::npos);
    host::term_session_write(registry, spawned->id, "echo SECOND-$((40+3))\r");
    ASSERT_TRUE(sink->wait_text("popout-1", "SECOND-43"));
    EXPECT_EQ(sink->text_for("main").find("SECOND-43"), std::string::npos);
    EXPECT_EQ(host::term_session_owner(registry, spawned->id), "popout-1");
    EXPECT_TRUE(host::term_session_end(registry, spawned->id));
    EXPECT_FALSE(host::term_session_end(registry, spawned->id));
    auto code = sink->wait_exit();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1) << "a kill the host made reads as exit code 1";
}

TEST(TermSession, EnvironmentDropsAgentVariablesAndEndsWithTheTile) {
    host::TermSpawn spawn;
    spawn.env = {{"TERM", "dumb"}, {"CORVANTA_TILE", "forged"}, {"EXTRA", "1"}};
    spawn.tile_var = "CORVANTA_TILE";
    auto env = host::term_environment({{"NO_COLOR", "1"}, {"CLAUDECODE", "1"}, {"HOME", "/h"}}, spawn, "t7");
    std::vector<std::pair<std::string, std::string>> expected{
        {"HOME", "/h"}, {"FORCE_COLOR", "1"}, {"TERM", "dumb"}, {"CORVANTA_TILE", "t7"}, {"EXTRA", "1"}};
    EXPECT_EQ(env, expected);
}

TEST(TermSession, ScrollbackKeepsWholeNewestChunksWithinTheCap) {
    host::TermSession session;
    for (int i = 0; i < 30; ++i)
        (void)host::pty_output_append(session, std::string(10000, static_cast<char>('a' + i % 26)));
    EXPECT_EQ(session.state.scrollback.size(), 26u);
    EXPECT_EQ(session.state.total_bytes, 260000u);
    (void)host::pty_output_append(session, std::string(300000, 'z'));
    EXPECT_EQ(session.state.scrollback.size(), 1u) << "the newest chunk always stays, even above the cap";
}

TEST(TermSession, ShellExitKeepsTheSessionAndItsBacklogAndLeaksNoDescriptor) {
    int before = open_descriptors();
    {
        host::TermRegistry registry;
        auto sink = std::make_shared<RecordingSink>();
        auto spawned = host::pty_spawn(registry, sink, bash_spawn("main"));
        ASSERT_TRUE(spawned) << spawned.error();
        host::term_session_write(registry, spawned->id, "echo BYE; exit 5\r");
        auto code = sink->wait_exit();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 5);
        auto session = host::term_session_find(registry, spawned->id);
        ASSERT_TRUE(session);
        auto attached = host::term_session_attach(*session, "main");
        EXPECT_TRUE(attached.exited);
        EXPECT_EQ(attached.exit_code, 5);
        EXPECT_NE(attached.backlog.find("BYE"), std::string::npos);
        host::term_session_write(registry, spawned->id, "ignored\r");
        host::term_session_write(registry, "t999", "ignored\r");
        host::term_sessions_end_all(registry);
        session.reset();
    }
    // The reader and waiter let go of their shares at the end of output and exit.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (open_descriptors() != before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(open_descriptors(), before);
}

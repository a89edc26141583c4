// Terminal output held back while the owner's view is behind: a real bash writing through a real
// pty blocks at the high mark, and every byte arrives once, in order, when the view catches up.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "host/terminals/session.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;

namespace {
namespace term_flow_test {

// Gathers all output; once `view` is set it acknowledges each chunk as a view that keeps up would.
class FlowSink final : public host::TermSink {
public:
    void on_data(const std::string&, const std::optional<std::string>&, const std::string& data,
                 std::uint64_t) override {
        std::shared_ptr<host::TermSession> view;
        {
            std::lock_guard guard(m_lock);
            m_text += data;
            view = m_view;
            m_changed.notify_all();
        }
        if (view)
            host::term_session_ack(*view, host::utf16_length(data));
    }
    void on_exit(const std::string&, std::optional<std::int32_t>) override {}

    std::size_t size() {
        std::lock_guard guard(m_lock);
        return m_text.size();
    }
    std::string text() {
        std::lock_guard guard(m_lock);
        return m_text;
    }
    void keep_up(std::shared_ptr<host::TermSession> view) {
        std::lock_guard guard(m_lock);
        m_view = std::move(view);
    }
    bool wait_for(const std::string& needle, std::chrono::seconds limit = test::ceiling(60s)) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [&] { return m_text.find(needle) != std::string::npos; });
    }
    bool wait_size_above(std::size_t size, std::chrono::seconds limit = test::ceiling(20s)) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [&] { return m_text.size() > size; });
    }
    // The size once no output has come for `quiet`; a held session goes quiet, a free one does not.
    std::size_t settled(std::chrono::milliseconds quiet = 400ms, std::chrono::seconds limit = test::ceiling(20s)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock guard(m_lock);
        for (;;) {
            const std::size_t before = m_text.size();
            m_changed.wait_for(guard, quiet, [&] { return m_text.size() != before; });
            if (m_text.size() == before || std::chrono::steady_clock::now() >= deadline)
                return m_text.size();
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_text;
    std::shared_ptr<host::TermSession> m_view;
};

constexpr std::uint64_t k_high = 1024 * 1024;
// One read past the mark is taken whole before the hold begins.
constexpr std::uint64_t k_read_block = 65536;

host::TermSpawn flow_spawn(std::optional<std::string> owner, std::chrono::milliseconds patience) {
    host::TermSpawn spawn;
    spawn.shell = "bash";
    spawn.owner = std::move(owner);
    spawn.env = {{"PS1", "$ "}};
    spawn.flow.high = k_high;
    spawn.flow.low = 256 * 1024;
    spawn.flow.patience = patience;
    return spawn;
}

// Marks whose echo on the command line cannot match what the command prints.
const char* k_flood_command = "stty -echo -onlcr; printf '%s\\n' BE''GIN; seq 1 1500000; printf '%s\\n' EN''D\r";

std::string expected_flood() {
    std::string text = "BEGIN\n";
    for (int i = 1; i <= 1500000; ++i)
        text += std::to_string(i) + "\n";
    return text + "END\n";
}

std::string between_marks(const std::string& text) {
    const auto begin = text.find("BEGIN\n");
    const auto end = text.find("END\n", begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    return text.substr(begin, end + 4 - begin);
}


TEST(TermFlow, AViewThatFallsBehindHoldsTheWriterAndLosesNothing) {
    host::TermRegistry registry;
    auto sink = std::make_shared<FlowSink>();
    auto spawned = host::pty_spawn(registry, sink, flow_spawn("main", test::ceiling(60s)));
    ASSERT_TRUE(spawned) << spawned.error();
    auto session = host::term_session_find(registry, spawned->id);
    ASSERT_TRUE(host::term_session_write(registry, spawned->id, k_flood_command));

    ASSERT_TRUE(sink->wait_size_above(k_high));
    const std::size_t held = sink->settled();
    EXPECT_LE(held, k_high + k_read_block) << "output went on past the high mark";
    EXPECT_EQ(sink->text().find("END\n"), std::string::npos) << "the writer finished while held";

    // Another window takes the session over: it starts afresh, so output flows until it too is behind.
    (void)host::term_session_attach(*session, "popout-1");
    ASSERT_TRUE(sink->wait_size_above(held + k_high / 2)) << "attaching did not release the hold";
    const std::size_t held_again = sink->settled();
    EXPECT_LE(held_again, held + k_high + k_read_block);
    EXPECT_EQ(sink->text().find("END\n"), std::string::npos);

    // A view that catches up: acknowledging what it was sent lets the rest through, whole and in order.
    sink->keep_up(session);
    host::term_session_ack(*session, held_again);
    ASSERT_TRUE(sink->wait_for("END\n"));
    EXPECT_TRUE(between_marks(sink->text()) == expected_flood()) << "output lost, doubled or reordered";
    EXPECT_TRUE(host::term_session_end(registry, spawned->id));
}

TEST(TermFlow, SessionsNobodyWaitsForAreNeverHeld) {
    struct Case {
        const char* name;
        std::optional<std::string> owner;
        std::chrono::milliseconds patience;
    };
    // No window draws the first; the second's view never acknowledges (closed, or reloading).
    const Case cases[] = {{"no owner", std::nullopt, test::ceiling(60s)}, {"a silent view", std::string("main"), 300ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::TermRegistry registry;
        auto sink = std::make_shared<FlowSink>();
        auto spawned = host::pty_spawn(registry, sink, flow_spawn(c.owner, c.patience));
        ASSERT_TRUE(spawned) << spawned.error();
        ASSERT_TRUE(host::term_session_write(registry, spawned->id, k_flood_command));
        ASSERT_TRUE(sink->wait_for("END\n")) << "the writer was held with nobody to release it";
        EXPECT_TRUE(between_marks(sink->text()) == expected_flood());
        EXPECT_TRUE(host::term_session_end(registry, spawned->id));
    }
}

TEST(TermFlow, CharactersAreCountedAsAPageCountsThem) {
    EXPECT_EQ(host::utf16_length(""), 0u);
    EXPECT_EQ(host::utf16_length("abc"), 3u);
    EXPECT_EQ(host::utf16_length("\xc3\xa9"), 1u);          // é
    EXPECT_EQ(host::utf16_length("\xe2\x82\xac"), 1u);      // €
    EXPECT_EQ(host::utf16_length("\xf0\x9f\x98\x80"), 2u);  // an emoji is a surrogate pair
    EXPECT_EQ(host::utf16_length("\xef\xbf\xbd"), 1u);      // the replacement character
}

}  // namespace term_flow_test
}  // namespace

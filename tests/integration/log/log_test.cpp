// Process-wide logging: the filter, the console line and its colours, and the ring.
#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "host/log/log.hpp"
#include "host/log/ring.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::LogLevel;
using test::RingMark;
using test::TempFolder;

namespace {
namespace log_test {

// Standard error goes to a file until stop().
class StderrCapture {
public:
    explicit StderrCapture(std::filesystem::path path) : m_path(std::move(path)) {
        // Text still in the buffer belongs to the old target and must go out before the descriptor
        // changes.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        // O_TRUNC matters where a loop captures to the same path again: each round starts with an
        // empty file.
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { stop(); }
    // May be called more than once. The first call flushes into the file and puts the old standard
    // error back; a later one, such as the destructor's, finds m_saved at -1 and only reads the
    // file.
    std::string stop() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        return test::file_text(m_path).value_or("");
    }

private:
    std::filesystem::path m_path;
    int m_saved = -1;
};

// A line feed ends a line and does not start another: "a\nb\n" gives two entries, and so does
// "a\nb".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further line feed, end is npos; npos - start is still at least the length of
        // the rest, so substr takes all of it.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

class Logging : public ::testing::Test {
protected:
    // Later tests expect the usual filter, with a quiet console.
    void TearDown() override { host::log_init("info", "1"); }
    TempFolder temp;
};

TEST_F(Logging, ConsoleAndRingGetTheSameFilteredEvents) {
    StderrCapture capture(temp / "stderr");
    // Warnings pass for every target, and debug passes for corvanta_host::pty and what lies below
    // it. So pty::reader gets through, the info line from settings does not, and ptyx fails
    // because it shares letters with pty but is not a part of that path.
    host::log_init("warn,corvanta_host::pty=debug", "1");
    // The ring is shared by the whole process and may hold lines from earlier tests; the mark
    // leaves those out.
    RingMark mark;
    host::log_info("corvanta_host::settings", "not shown {}", 1);
    host::log_debug("corvanta_host::pty::reader", "read {} bytes", 42);
    host::log_warn("Corvanta::integrations", "studio {}", "down");
    host::log_debug("corvanta_host::ptyx", "not shown either");
    const std::vector<std::string> console = split_lines(capture.stop());

    ASSERT_EQ(console.size(), 2u);
    // The console stamp has the date and microseconds. The ring's lines below carry just the time
    // in whole seconds, and no colon after the target.
    const std::string stamp = R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )";
    EXPECT_TRUE(std::regex_match(console[0], std::regex(stamp + "DEBUG corvanta_host::pty::reader: read 42 bytes$")))
        << console[0];
    EXPECT_TRUE(std::regex_match(console[1], std::regex(stamp + "WARN  Corvanta::integrations: studio down$")))
        << console[1];

    const auto ring = mark.lines_with({});
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_TRUE(std::regex_match(ring[0], std::regex(R"(^\d\d:\d\d:\d\dZ DEBUG corvanta_host::pty::reader read 42 bytes$)")))
        << ring[0];
    EXPECT_TRUE(std::regex_match(ring[1], std::regex(R"(^\d\d:\d\d:\d\dZ WARN  Corvanta::integrations studio down$)")))
        << ring[1];
}

TEST_F(Logging, ColoursUnlessNoColorHoldsText) {
    // Unset, empty, and holding text: an empty variable must act like an unset one.
    const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"", true}, {"1", false}};
    for (const auto& [no_color, coloured] : cases) {
        StderrCapture capture(temp / "stderr");
        host::log_init("info", no_color);
        host::log_error("corvanta_host::settings", "failed to save settings: {}", "disk full");
        const std::string console = capture.stop();
        // Target and message have to stand next to each other, so no colour code may fall between
        // them.
        EXPECT_NE(console.find("corvanta_host::settings: failed to save settings: disk full"),
                  std::string::npos);
        // Escape followed by a bracket begins a terminal colour sequence.
        EXPECT_EQ(console.find("\x1b[") != std::string::npos, coloured)
            << (no_color ? no_color : "(unset)");
    }
}

TEST_F(Logging, EmptyFilterLetsNothingThrough) {
    StderrCapture capture(temp / "stderr");
    // An empty filter is not the same as an unset one: nullptr would give the info level, as the
    // next test shows.
    host::log_init("", nullptr);
    RingMark mark;
    EXPECT_FALSE(host::log_enabled("corvanta_host::settings", LogLevel::Error));
    host::log_error("corvanta_host::settings", "lost");
    // log_event is a second way in and has to respect the filter as well.
    host::log_event(LogLevel::Error, "corvanta_host::settings", "lost too");
    EXPECT_EQ(capture.stop(), "");
    EXPECT_TRUE(mark.lines_with({}).empty());
}

TEST_F(Logging, UnsetOrUnparsableFilterIsInfo) {
    // The cast gives the list one element type; a bare nullptr next to string literals would not
    // compile. The second value has usable and broken parts, the third has nothing usable.
    for (const char* env : {static_cast<const char*>(nullptr), "info,=,x=y=z", "garbage!"}) {
        StderrCapture capture(temp / "stderr");
        host::log_init(env, "1");
        RingMark mark;
        host::log_debug("corvanta_host::pty", "hidden");
        host::log_info("corvanta_host::pty", "shown");
        EXPECT_EQ(mark.lines_with({"hidden"}).size(), 0u);
        EXPECT_EQ(mark.lines_with({"INFO  corvanta_host::pty shown"}).size(), 1u);
    }
}

TEST(LogDeathTest, NothingIsLoggedBeforeInit) {
    // "threadsafe" runs the check in a freshly started copy of this program, before any init.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in another process, so its findings can come back only through the exit
    // code: 0 when logging was off and the ring stayed empty.
    EXPECT_EXIT(
        {
            const bool enabled = host::log_enabled("corvanta_host::settings", LogLevel::Error);
            host::log_error("corvanta_host::settings", "too early");
            host::log_event(LogLevel::Error, "corvanta_host::settings", "too early");
            std::_Exit(!enabled && host::log_ring_lines().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LogRing, KeepsTheNewest300Lines) {
    for (int n = 1; n <= 301; ++n)
        host::log_ring_push(LogLevel::Info, "test::ring", "line " + std::to_string(n));
    const auto lines = host::log_ring_lines();
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_TRUE(lines.front().ends_with("test::ring line 2")) << lines.front();
    EXPECT_TRUE(lines.back().ends_with("test::ring line 301")) << lines.back();
}

TEST(LogRing, ConcurrentPushesStayWholeAndInOrderPerThread) {
    constexpr int threads = 4;
    constexpr int pushes = 500;
    std::vector<std::thread> pushers;
    for (int t = 0; t < threads; ++t) {
        pushers.emplace_back([t] {
            for (int n = 0; n < pushes; ++n)
                host::log_ring_push(LogLevel::Info, "test::threads",
                                    "t" + std::to_string(t) + " " + std::to_string(n) + " " +
                                        std::string(40, 'x'));
        });
    }
    // Joining first means the snapshot below is taken when no push is under way.
    for (auto& pusher : pushers)
        pusher.join();

    const auto lines = host::log_ring_lines();
    ASSERT_EQ(lines.size(), 300u);
    // Exactly 40 letters at the end, so a torn line or two mixed ones would not match.
    const std::regex shape(R"(^\d\d:\d\d:\d\dZ INFO  test::threads t(\d) (\d+) x{40}$)");
    // Numbering starts at 0, so -1 lets a thread's first line pass. Order is required within a
    // thread only; the threads may interleave freely, and one may have no line among the last 300.
    int last[threads] = {-1, -1, -1, -1};
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int t = std::stoi(match[1]);
        const int n = std::stoi(match[2]);
        EXPECT_GT(n, last[t]);
        last[t] = n;
    }
}

TEST(LogRing, SupportTextOfAFullRingIsTheNewestWholeLines) {
    // A ring line here is 114 characters, 115 with its line feed: 30 for time, level and target,
    // then 4 digits and 80 letters. 300 of them come to 34,500, well over the limit of 16,000,
    // which has room for 139.
    for (int n = 0; n < 300; ++n)
        host::log_ring_push(LogLevel::Warn, "test::support",
                            std::to_string(1000 + n) + std::string(80, 's'));
    const auto lines = host::log_ring_lines();
    // A line that was cut in the middle would not be found in this set.
    const std::set<std::string> known(lines.begin(), lines.end());

    const std::string marker = "\u2026 earlier lines trimmed \u2026\n";
    const std::string text = host::support_log_text();
    ASSERT_TRUE(text.starts_with(marker));
    const auto kept = split_lines(text.substr(marker.size()));
    // The marker is not counted against the limit.
    EXPECT_LE(text.size() - marker.size(), 16000u);
    EXPECT_GT(kept.size(), 100u);
    for (const std::string& line : kept)
        EXPECT_TRUE(known.contains(line)) << line;
    EXPECT_EQ(kept.back(), lines.back());
}

}  // namespace log_test
}  // namespace

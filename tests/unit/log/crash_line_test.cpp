// The crash line, in its string form and its allocation-free form.
#include <gtest/gtest.h>

#include <array>

#include "core/base/utf8.hpp"
#include "core/log/crash_line.hpp"

using namespace corvanta::core;

namespace {
namespace crash_line_test {

// Pins the one-line crash record that crash_line_format returns as a string and crash_line_write
// puts into a caller's buffer. Both get the same fields in the same order, so the string form
// serves as the expected text for the buffer form. When the buffer is too small, the line is
// shortened at the end of the message but still closes with a line feed. Each carriage return or
// line feed in a message becomes one space, so "\r\n" gives two.
TEST(CrashLine, LineBreaksInTheMessageBecomeSpaces) {
    EXPECT_EQ(crash_line_format(1700000000, "0.7.4", "pty-read-3", "host/pty.cpp", 120, 9,
                                "index out of range\r\nlen is 3"),
              "1700000000 v0.7.4 thread=pty-read-3 at host/pty.cpp:120:9: index out of range  len is 3\n");
    // A time before the epoch is written as 0, and an empty message still leaves the space after
    // the last colon.
    EXPECT_EQ(crash_line_format(-1, "0.7.4", "main", "<unknown>", 0, 0, ""),
              "0 v0.7.4 thread=main at <unknown>:0:0: \n");
}

TEST(CrashLine, BufferFormMatchesStringFormWhenItFits) {
    std::array<char, 512> buffer{};
    // 4294967295 is the largest 32-bit unsigned value, so a signed conversion on the way would
    // print -1 here.
    const std::size_t size = crash_line_write(buffer, 42, "0.7.4", "settings-writer", "a.cpp",
                                              4294967295u, 1, "bad\nthing");
    EXPECT_EQ(std::string_view(buffer.data(), size),
              crash_line_format(42, "0.7.4", "settings-writer", "a.cpp", 4294967295u, 1,
                                "bad\nthing"));
}

TEST(CrashLine, BufferFormCutsWholeCharactersAndKeepsTheLineFeed) {
    const std::string message(100, 'x');
    const std::string full = crash_line_format(7, "1", "main", "f", 1, 2, message);
    // The fields before the message take 27 bytes, so 40 bytes leave room for 12 of the 100
    // letters and the line feed.
    std::array<char, 40> buffer{};
    const std::size_t size = crash_line_write(buffer, 7, "1", "main", "f", 1, 2, message);
    ASSERT_EQ(size, buffer.size());
    EXPECT_EQ(std::string_view(buffer.data(), size - 1), std::string_view(full).substr(0, size - 1));
    EXPECT_EQ(buffer[size - 1], '\n');

    // Every cut position through a run of two-byte characters stays valid UTF-8.
    std::string accented;
    for (int i = 0; i < 20; ++i)
        accented += "\u00e9";
    // The full line has 68 bytes, so each of these capacities cuts it. At 31, three bytes are left
    // for the message; only one two-byte character fits and 30 bytes are written, which is why the
    // size is checked with "at most".
    for (std::size_t capacity = 30; capacity < 60; ++capacity) {
        std::array<char, 64> wide{};
        const std::size_t written = crash_line_write(std::span<char>(wide.data(), capacity), 7,
                                                     "1", "main", "f", 1, 2, accented);
        const std::string_view line(wide.data(), written);
        EXPECT_TRUE(utf8_valid(line)) << capacity;
        EXPECT_TRUE(line.ends_with('\n')) << capacity;
        EXPECT_LE(written, capacity);
    }
}

}  // namespace crash_line_test
}  // namespace

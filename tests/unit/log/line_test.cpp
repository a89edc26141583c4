// Ring lines, the character clamp and the support text cut.
#include <gtest/gtest.h>

#include "core/base/utf8.hpp"
#include "core/log/line.hpp"

using namespace corvanta::core;

namespace {
namespace line_test {

// Covers the text of log lines, the character clamp and the cut that keeps the newest part of a
// longer log. log_line_format is checked with whole expected strings, including the ellipsis that
// text_clamp_chars also adds. For support_log_text, lines_of_total builds input of an exact byte
// size and joined gives the uncut text to compare with, so the limit can be tested at 16000 bytes
// and one byte past it.
constexpr std::int64_t day = 86400;

TEST(LogLine, WarnLineHasUtcTimePaddedLevelTargetAndMessage) {
    // The whole days drop out because the line carries no date; the remaining 32701 seconds are
    // 09:05:01.
    const std::int64_t at = 19000 * day + 9 * 3600 + 5 * 60 + 1;
    EXPECT_EQ(log_line_format(at, LogLevel::Warn, "corvanta_host::pty", "child ended"),
              "09:05:01Z WARN  corvanta_host::pty child ended");
    EXPECT_EQ(log_line_format(3 * day + 23 * 3600 + 59 * 60 + 59, LogLevel::Error, "t", "m"),
              "23:59:59Z ERROR t m");
    // Negative times are held at zero; wrapping into the day before would give 23:59:55.
    EXPECT_EQ(log_line_format(-5, LogLevel::Info, "t", "m"), "00:00:00Z INFO  t m");
}

TEST(LogLine, MessageIsTrimmedAndClampedTo400Characters) {
    const std::string exact(400, 'a');
    EXPECT_EQ(log_line_format(0, LogLevel::Info, "t", exact), "00:00:00Z INFO  t " + exact);
    // The ellipsis comes on top of the 400 kept characters, so a clamped message is 401 characters
    // long.
    EXPECT_EQ(log_line_format(0, LogLevel::Info, "t", exact + "b"),
              "00:00:00Z INFO  t " + exact + "\u2026");
    EXPECT_EQ(log_line_format(0, LogLevel::Info, "t", "  \tspaced\n"), "00:00:00Z INFO  t spaced");
    // Line breaks inside the message are kept.
    EXPECT_EQ(log_line_format(0, LogLevel::Info, "t", "one\ntwo"), "00:00:00Z INFO  t one\ntwo");
}

TEST(TextClamp, CountsCharactersNotBytes) {
    // These 200 characters take 400 bytes, so a clamp that counted bytes would cut the text in
    // half.
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\u00e9";
    EXPECT_EQ(text_clamp_chars(accented, 200), accented);

    const std::string cut = text_clamp_chars(accented + "\u00e9", 200);
    EXPECT_EQ(cut, accented + "\u2026");

    EXPECT_EQ(text_clamp_chars("\u3000\u00a0wide\u2003", 10), "wide");
    EXPECT_EQ(text_clamp_chars("", 10), "");
    // A limit of zero leaves just the ellipsis, while an empty text has nothing cut and gets none.
    EXPECT_EQ(text_clamp_chars("abc", 0), "\u2026");
    // Emoji are one character each, and the cut never splits one.
    EXPECT_EQ(text_clamp_chars("\U0001F600\U0001F601\U0001F602", 2), "\U0001F600\U0001F601\u2026");
}

TEST(TextClamp, InvalidBytesAreKeptAsCharacters) {
    // The literal is split because "\xffb" would be read as one longer hex escape. The stray byte
    // counts as one character, making three in all.
    const std::string text = "a\xff" "b";
    EXPECT_EQ(text_clamp_chars(text, 3), text);
    EXPECT_EQ(text_clamp_chars(text, 2), "a\xff\u2026");
}

// Builds from the newest line backwards, so the oldest is made last and takes the shortening. For
// 16000 bytes of 99-byte lines, 160 lines reach 15999, the next brings 16099, and that front line
// is cut by 99 to nothing. The overshoot is at most line_bytes, so the subtraction cannot wrap.
// total_bytes must be above zero, since front() needs a line.
std::deque<std::string> lines_of_total(std::size_t total_bytes, std::size_t line_bytes) {
    // Lines of `line_bytes` each, the oldest one shortened so the joined text is `total_bytes`.
    std::deque<std::string> lines;
    std::size_t size = 0;
    char letter = 'a';
    while (size < total_bytes) {
        size += line_bytes + (lines.empty() ? 0 : 1);
        lines.push_front(std::string(line_bytes, letter));
        // Neighbouring lines get different letters, so a cut that keeps the wrong line shows up in
        // the comparison.
        letter = letter == 'z' ? 'a' : letter + 1;
    }
    lines.front().resize(line_bytes - (size - total_bytes));
    return lines;
}

// The address check marks the first line. Testing for empty text alone would lose the line feed
// after an empty first line, which lines_of_total(16000, 99) produces.
std::string joined(const std::deque<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() && &line == &lines.front() ? "" : "\n") + line;
    return text;
}

TEST(SupportLogText, ShortTextsAreJoinedUnchanged) {
    EXPECT_EQ(support_log_text({}), "");
    EXPECT_EQ(support_log_text({"one", "", "three"}), "one\n\nthree");

    const auto lines = lines_of_total(16000, 99);
    ASSERT_EQ(joined(lines).size(), 16000u);
    EXPECT_EQ(support_log_text(lines), joined(lines));
}

TEST(SupportLogText, LongerTextKeepsOnlyNewestWholeLines) {
    const auto lines = lines_of_total(16001, 99);
    const std::string full = joined(lines);
    ASSERT_EQ(full.size(), 16001u);

    const std::string marker = "\u2026 earlier lines trimmed \u2026\n";
    const std::string text = support_log_text(lines);
    ASSERT_TRUE(text.starts_with(marker));
    const std::string kept = text.substr(marker.size());
    // The 16000 bytes are for the kept log text; the marker is not counted in them.
    EXPECT_LE(kept.size(), 16000u);
    EXPECT_TRUE(full.ends_with(kept));
    // Starts right after a line feed of the full text: the first kept line is whole.
    EXPECT_EQ(full[full.size() - kept.size() - 1], '\n');
    EXPECT_TRUE(kept.ends_with(lines.back()));
}

TEST(SupportLogText, CutWithoutLineFeedStartsAtCharacterBoundary) {
    // One line of 16,001 bytes whose cut point falls inside "é".
    const std::string line = "\u00e9" + std::string(15999, 'x');
    // The last 16000 bytes begin with the second byte of the two-byte character. That byte is
    // skipped too, which leaves the 15999 letters.
    ASSERT_EQ(line.size(), 16001u);
    const std::string text = support_log_text({line});
    EXPECT_EQ(text, "\u2026 earlier lines trimmed \u2026\n" + std::string(15999, 'x'));
    EXPECT_TRUE(utf8_valid(text));
}

}  // namespace line_test
}  // namespace

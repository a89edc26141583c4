// Ring lines are short and self-contained: UTC time of day, padded level, target, clamped message.
#include "core/log/line.hpp"

#include <fmt/format.h>

#include "core/base/utf8.hpp"

namespace corvanta::core {

// Builds bounded log lines and joins them into a bounded support text. log_line_format passes each
// message through text_clamp_chars, which counts characters, whereas support_log_text limits bytes
// and so has to find a character and line boundary itself.
std::string text_clamp_chars(std::string_view text, std::size_t count) {
    const std::string_view trimmed = unicode_trim(text);
    std::size_t chars = 0;
    for (std::size_t at = 0; at < trimmed.size();) {
        // Tested before stepping, so a text of exactly `count` characters comes back without the
        // ellipsis.
        if (chars == count)
            return std::string(trimmed.substr(0, at)) + "\u2026";
        at += utf8_step(trimmed, at).length;
        ++chars;
    }
    return std::string(trimmed);
}

std::string log_line_format(std::int64_t unix_seconds, LogLevel level, std::string_view target,
                            std::string_view message) {
    // The remainder of a negative number is negative and would spoil the clock fields.
    const std::int64_t seconds = unix_seconds < 0 ? 0 : unix_seconds;
    return fmt::format("{:02}:{:02}:{:02}Z {:<5} {} {}", seconds / 3600 % 24, seconds / 60 % 60,
                       seconds % 60, log_level_name(level), target,
                       text_clamp_chars(message, log_message_chars));
}

std::string support_log_text(const std::deque<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        // The address test keeps the line feed after an empty first line: "" and "a" join as
        // "\na".
        if (!joined.empty() || &line != &lines.front())
            joined += '\n';
        joined += line;
    }
    if (joined.size() <= support_log_bytes)
        return joined;

    std::size_t start = joined.size() - support_log_bytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves on to the next
    // character's start.
    while (start < joined.size() && (static_cast<unsigned char>(joined[start]) & 0xC0) == 0x80)
        ++start;
    // Drops the line the cut fell in; a single overlong line has no feed and keeps its tail.
    if (const std::size_t feed = joined.find('\n', start); feed != std::string::npos)
        start = feed + 1;
    return "\u2026 earlier lines trimmed \u2026\n" + joined.substr(start);
}

}  // namespace corvanta::core

// One line of "crash.log".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvanta::core {

inline constexpr std::uint64_t crash_log_limit = 262144;

// "{seconds} v{version} thread={name} at {file}:{line}:{column}: {message}\n", with every CR and
// LF of the message turned into a space.
std::string crash_line_format(std::int64_t unix_seconds, std::string_view version,
                              std::string_view thread, std::string_view file, unsigned line,
                              unsigned column, std::string_view message);

// The same line written into `out` without allocating, so a fatal-signal handler can use it; a line
// longer than the buffer is cut (never inside a character) and still ends with its line feed.
// Returns the bytes written.
std::size_t crash_line_write(std::span<char> out, std::int64_t unix_seconds,
                             std::string_view version, std::string_view thread,
                             std::string_view file, unsigned line, unsigned column,
                             std::string_view message);

}  // namespace corvanta::core

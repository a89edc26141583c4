// The lines of one of a chat agent's output streams: 8 KiB reads cut at each line feed (a
// carriage return before it dropped), up to the end of the stream, a read error or the first line
// that is not UTF-8. A line longer than the cap is dropped whole, and reading goes on after it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/process/piped.hpp"

namespace corvanta::host {

inline constexpr std::size_t chat_read_block = 8192;
inline constexpr std::size_t chat_line_cap = 64 * 1024 * 1024;

// `on_too_long` is told the size a dropped line had reached when it was given up.
void chat_lines_read(platform::PipeReader& reader, const std::function<void(std::string_view)>& on_line,
                     const std::function<void(std::size_t)>& on_too_long, std::size_t cap = chat_line_cap);

}  // namespace corvanta::host

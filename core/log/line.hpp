// Lines of the in-memory log ring and the support text made from them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/log/filter.hpp"

namespace corvanta::core {

inline constexpr std::size_t log_ring_capacity = 300;
inline constexpr std::size_t log_message_chars = 400;
inline constexpr std::size_t support_log_bytes = 16000;

// Trims Unicode white space from both ends; longer than `count` characters becomes the first
// `count` characters and "…".
std::string text_clamp_chars(std::string_view text, std::size_t count);

// "HH:MM:SSZ LEVEL target message" from whole seconds since 1970 (negative gives 00:00:00Z).
std::string log_line_format(std::int64_t unix_seconds, LogLevel level, std::string_view target,
                            std::string_view message);

// The ring's lines, oldest first, joined by line feeds and cut to the newest whole lines.
std::string support_log_text(const std::deque<std::string>& lines);

}  // namespace corvanta::core

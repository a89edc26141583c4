// Random tokens shared with local peers, and the rule for a stored token.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanta::core {

inline constexpr std::size_t token_bytes = 24;
inline constexpr std::size_t stored_token_min = 32;

// Two lower-case hexadecimal characters per byte, in byte order.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// The trimmed text when it is at least 32 bytes long, otherwise nothing.
std::optional<std::string> stored_token_accept(std::string_view file_text);

}  // namespace corvanta::core

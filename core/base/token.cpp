// Tokens are lower-case hex so that peers can compare them as plain text.
#include "core/base/token.hpp"

#include "core/base/utf8.hpp"

namespace corvanta::core {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::optional<std::string> stored_token_accept(std::string_view file_text) {
    if (!utf8_valid(file_text))
        return std::nullopt;
    const std::string_view trimmed = unicode_trim(file_text);
    if (trimmed.size() < stored_token_min)
        return std::nullopt;
    return std::string(trimmed);
}

}  // namespace corvanta::core

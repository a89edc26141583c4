// What the plugin asset tests share: bytes that differ at every offset, and the base64 text a
// plugin hands to `assets.write`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta::test {

inline std::string pattern_bytes(std::size_t size, std::uint32_t seed = 2463534242u) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

// Standard alphabet, "=" padding.
inline std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[at])) << 16;
        if (at + 1 < bytes.size())
            n |= std::uint32_t(std::uint8_t(bytes[at + 1])) << 8;
        if (at + 2 < bytes.size())
            n |= std::uint8_t(bytes[at + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += at + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += at + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

}  // namespace corvanta::test

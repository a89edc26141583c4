// ASCII-only character rules: names, keys and schemes compare this way whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace corvanta::core {

// Bytes of non-ASCII characters fall outside both ranges whether char is signed or not, so they
// never count as letters.
constexpr bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool ascii_alnum(char c) { return ascii_letter(c) || ascii_digit(c); }

// The sum is computed as int, hence the cast back: 'G' gives 6 + 'a', which is 'g'.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

// Sizes must match first, because the loop indexes both texts by one counter.
constexpr bool ascii_equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

}  // namespace corvanta::core

/*
 * Turns percent escapes back into bytes in one pass over the text. Both decoders get the byte of
 * an escape from the same helper and differ in what they do with its -1: the strict one gives up
 * on the whole text, the lenient one copies the "%" and goes on. The result is raw bytes that may
 * not be UTF-8.
 */
#include "core/base/percent.hpp"

namespace corvanta::core {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

// The byte of the escape at `at` ("%" and two digits), or -1.
int escape_at(std::string_view text, std::size_t at) {
    // Both digits must lie inside the text: "%4" fails here (2 >= 2), "%41" passes (2 < 3).
    if (at + 2 >= text.size())
        return -1;
    const int high = hex_digit_value(text[at + 1]);
    const int low = hex_digit_value(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::optional<std::string> percent_decode_strict(std::string_view text, PercentForm form) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '+' && form == PercentForm::Form) {
            out += ' ';
        } else if (c == '%') {
            const int byte = escape_at(text, at);
            if (byte < 0)
                return std::nullopt;
            out += static_cast<char>(byte);
            // Skips the digits, so decoded output is not read again: "%2541" becomes "%41".
            at += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const int byte = text[at] == '%' ? escape_at(text, at) : -1;
        if (byte < 0) {
            out += text[at];
            continue;
        }
        out += static_cast<char>(byte);
        at += 2;
    }
    return out;
}

}  // namespace corvanta::core

// UTF-8 decoding by the maximal-subpart rule, so lossy text matches what other tools produce.
#include "core/base/utf8.hpp"

#include <utf8proc.h>

namespace corvanta::core {

namespace {

// The defaults are the full continuation range; only the second byte of a sequence is ever held to
// a narrower one.
bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

}  // namespace

// Needs at < text.size(). The length is at least 1 even for bad input, which is what lets every
// loop below move forward and end. A bad sequence yields U+FFFD with valid set to false, so a real
// U+FFFD in the text can still be told apart.
Utf8Step utf8_step(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1, true};

    std::size_t need = 0;
    char32_t code = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // beyond U+10FFFF
    } else {
        // A stray continuation byte, or a lead that no valid sequence has, is consumed alone.
        return {0xFFFD, 1, false};
    }

    std::size_t taken = 1;
    for (std::size_t k = 0; k < need; ++k) {
        const std::size_t i = at + taken;
        const bool ok = i < text.size() &&
                        (k == 0 ? continuation(byte(i), low, high) : continuation(byte(i)));
        // The byte that failed is not counted, since it may start the next character: E2 82 41
        // gives one bad step of length 2, then "A".
        if (!ok)
            return {0xFFFD, taken, false};
        // Each byte adds six bits: for E2 82 AC the code goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (byte(i) & 0x3F);
        ++taken;
    }
    return {code, taken, true};
}

bool utf8_valid(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (!step.valid)
            return false;
        at += step.length;
    }
    return true;
}

// Counts code points, with each bad sequence as one, and never cuts inside a character. The
// ellipsis comes on top of `count` and is added only when something is left over, so a text of
// exactly `count` characters returns unchanged.
std::string text_truncate(std::string_view text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); at += utf8_step(text, at).length) {
        if (chars == count)
            return std::string(text.substr(0, at)) + "\u2026";
        ++chars;
    }
    return std::string(text);
}

// Expects a code point up to U+10FFFF that is not a surrogate, as nothing is checked here. U+00E9
// takes the two-byte branch and becomes C3 A9.
void utf8_append(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    // Only a first guess: a single bad byte grows into the three bytes of U+FFFD.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (step.valid)
            out.append(text.substr(at, step.length));
        else
            utf8_append(out, 0xFFFD);
        at += step.length;
    }
    return out;
}

bool unicode_space(char32_t code) {
    switch (code) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return code >= 0x2000 && code <= 0x200A;
    }
}

// Returns a view into `text`, so it lives no longer than the caller's buffer. One forward pass
// suffices: `begin` is fixed at the first character that is not a space, and `end` moves past each
// later one. Bad bytes count as content and are kept.
std::string_view unicode_trim(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (!(step.valid && unicode_space(step.code))) {
            if (begin == text.size())
                begin = at;
            end = at + step.length;
        }
        at += step.length;
    }
    // With nothing but spaces `end` is still 0, and the subtraction below would wrap around.
    if (begin == text.size())
        return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        // Bad bytes pass through unchanged here, where utf8_lossy would replace them.
        if (!step.valid)
            out.append(text.substr(at, step.length));
        else if (step.code == U'\u0130')  // the one letter whose full lower case is two characters
            out.append("i\u0307");
        else
            utf8_append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(step.code))));
        at += step.length;
    }
    return out;
}

}  // namespace corvanta::core

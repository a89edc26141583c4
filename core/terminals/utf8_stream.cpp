// Block-wise UTF-8 decoding of terminal output.
#include "core/terminals/utf8_stream.hpp"

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// How many bytes at the end start a character that the next block may finish; 0 when none.
std::size_t incomplete_tail(std::string_view text) {
    std::size_t size = text.size();
    // A character has at most four bytes, so the lead of an unfinished one is among the last
    // three. If all three are continuation bytes, nothing is held back.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        auto lead = static_cast<unsigned char>(text[size - back]);
        if (continuation(lead))
            continue;
        std::size_t needed = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        // True for a complete character and for a byte that cannot lead a longer one (needed is
        // 0). For a tail of E2 82, back is 2 and needed is 3, so both bytes wait for the AC that
        // completes "€".
        if (needed <= back)
            return 0;
        if (back >= 2) {
            auto second = static_cast<unsigned char>(text[size - back + 1]);
            // These leads allow fewer second bytes, which rules out overlong forms, surrogates and
            // values above U+10FFFF. A pair outside the range can never become valid, so it is not
            // carried.
            unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
            if (second < low || second > high)
                return 0;
            for (std::size_t i = size - back + 2; i < size; ++i)
                if (!continuation(static_cast<unsigned char>(text[i])))
                    return 0;
        }
        return back;
    }
    return 0;
}

}  // namespace

std::string utf8_decode_block(std::string& carry, std::string_view bytes) {
    std::string input;
    std::string_view text = bytes;
    if (!carry.empty()) {
        input = std::move(carry);
        input.append(bytes);
        text = input;
    }
    std::size_t tail = incomplete_tail(text);
    // `text` views `bytes` or `input` here, not `carry`, so overwriting `carry` leaves it intact.
    carry.assign(text.substr(text.size() - tail));
    std::string_view complete = text.substr(0, text.size() - tail);
    if (utf8_valid(complete))
        return std::string(complete);
    return utf8_lossy(complete);
}

std::string utf8_decode_rest(std::string& carry) {
    std::string rest = utf8_lossy(carry);
    carry.clear();
    return rest;
}

}  // namespace corvanta::core

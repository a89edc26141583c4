// Output read in blocks: a character split across two reads is carried to the next one whole.
#pragma once

#include <string>
#include <string_view>

namespace corvanta::core {

// Decodes `carry` + `bytes` with one U+FFFD per invalid sequence; an incomplete character at the
// very end is not decoded but left in `carry` for the next block.
std::string utf8_decode_block(std::string& carry, std::string_view bytes);

// The end of output: whatever is carried, with its incomplete tail as U+FFFD.
std::string utf8_decode_rest(std::string& carry);

}  // namespace corvanta::core

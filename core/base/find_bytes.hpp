// Substring search for large buffers of text such as transcripts, where the usual first-byte scan
// stops at every quote.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvanta::core {

// Where `needle` first starts in `haystack`, or npos. Two inner bytes of the needle are compared
// 32 at a time where the processor has AVX2 and the rest only where both match, so a needle wrapped in common bytes (quotes)
// costs little more than a plain byte search.
std::size_t find_bytes(std::string_view haystack, std::string_view needle);

}  // namespace corvanta::core

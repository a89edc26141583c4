// The three value grammars of a pack's theme: colours, font stacks and lengths. Each value is
// read with white space trimmed from both ends.
#pragma once

#include <string_view>

namespace corvanta::core {

// "#" with 3, 4, 6 or 8 hex digits, or rgb(…)/rgba(…) with 3 or 4 parts of digits, "." and "%".
bool customize_colour_check(std::string_view text);

// 1 to 600 bytes with none of the characters that would end or escape a style value.
bool customize_font_stack_check(std::string_view text);

// An unsigned decimal number followed by nothing, "%", "px", "em" or "rem".
bool customize_length_check(std::string_view text);

}  // namespace corvanta::core

// Text in a named character set turned into UTF-8, for bodies that other programs send.
#pragma once

#include <string>
#include <string_view>

namespace corvanta::platform {

// The bytes read as `charset` (any name the system's converter knows, in any letter case) and
// written as UTF-8, each malformed sequence one U+FFFD. A charset it does not know reads as UTF-8.
std::string text_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace corvanta::platform

// Terminal output as plain text: escape sequences removed before output is searched.
#pragma once

#include <string>
#include <string_view>

namespace corvanta::core {

// ESC "[" … up to and including the next ASCII letter (or to the end); ESC and the one character
// after it otherwise; a lone ESC at the end.
std::string ansi_strip(std::string_view text);

}  // namespace corvanta::core

// File-name stems made from display names, safe on every file system the program may meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

// ASCII letters (lower-cased) and digits stay; every run of other characters becomes one "-",
// except at the start. At most 48 characters, trailing "-" removed; nothing when that leaves
// nothing. A stem that is a reserved device name (con, nul, com1, …) gets `suffix` appended.
std::optional<std::string> file_slug(std::string_view name, std::string_view suffix);

}  // namespace corvanta::core

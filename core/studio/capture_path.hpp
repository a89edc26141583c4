// Where a capture may be written: an absolute ".png" path, without "." or ".." steps, inside a
// ".corvanta/captures" folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

// "captures are written only inside a project's .corvanta/captures folder"
extern const char* const k_capture_path_refusal;

// The folder that holds the first ".corvanta/captures" of an acceptable path (everything from
// ".corvanta" down is then entered without following links); nothing when the path breaks the
// rule.
std::optional<std::string> capture_path_guard(std::string_view path);

}  // namespace corvanta::core

// UTF-8 reading shared by the pure rules: validity, Unicode white space, lossy text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanta::core {

struct Utf8Step {
    char32_t code = 0;     // U+FFFD when `valid` is false
    std::size_t length = 1;  // bytes taken; an invalid sequence takes its longest valid-looking prefix
    bool valid = true;
};

// The character that starts at `at` (which must be inside `text`).
Utf8Step utf8_step(std::string_view text, std::size_t at);

bool utf8_valid(std::string_view text);

// Every invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view text);

// The White_Space property of Unicode.
bool unicode_space(char32_t code);

// Without Unicode white space at either end; invalid bytes count as text.
std::string_view unicode_trim(std::string_view text);

// The text as it is when it holds at most `count` characters (Unicode scalar values), else its
// first `count` characters and "…".
std::string text_truncate(std::string_view text, std::size_t count);

void utf8_append(std::string& out, char32_t code);

// Full Unicode lower case; bytes that are not UTF-8 stay as they are.
std::string unicode_lower(std::string_view text);

}  // namespace corvanta::core

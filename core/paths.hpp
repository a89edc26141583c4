// Comparing project paths as text, without touching the disk: the same path, and a path inside another.
#pragma once

#include <string_view>

namespace corvanta::core {

// A Windows-form text starts with an ASCII letter and ":" or with two "\"; such paths read "/" as
// "\" and ignore case. Every other path (the "/"-rooted ones) compares exactly: two folders that
// differ in case are two folders.
bool path_windows_form(std::string_view path);

// The same path once trailing separators are dropped (a path made only of separators keeps them).
// False when `a` is empty.
bool path_eq(std::string_view a, std::string_view b);

// `inner` lies strictly below the folder `folder`. False when either is empty.
bool path_inside(std::string_view folder, std::string_view inner);

}  // namespace corvanta::core

// Project paths as text, without touching the disk: the normal form, equality, containment,
// prefixes, rewriting a moved path and the last component.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

// A Windows-form text starts with an ASCII letter and ":" or with two "\"; such paths read "/" as
// "\" and ignore case. Every other path (the "/"-rooted ones) compares exactly: two folders that
// differ in case are two folders, and "\" is an ordinary character of a name.
bool path_windows_form(std::string_view path);

// Windows-form texts get "\" for every "/"; any other text comes back unchanged.
std::string path_norm(std::string_view path);

// The text without its trailing separators; a text made only of separators stays whole.
std::string path_trimmed(std::string_view path);

// The key two equal paths share: normal form, trimmed, and for Windows-form texts lower-cased.
std::string path_key(std::string_view path);

// The same path once trailing separators are dropped. False when `a` is empty.
bool path_eq(std::string_view a, std::string_view b);

// `inner` lies strictly below the folder `folder`. False when either is empty.
bool path_inside(std::string_view folder, std::string_view inner);

bool path_eq_or_inside(std::string_view folder, std::string_view inner);

// What follows `prefix` in `text`; A–Z fold to a–z when the prefix is in Windows form.
std::optional<std::string> path_strip_prefix(std::string_view text, std::string_view prefix);

// `path` rewritten from below `old_root` to below `new_root`; nothing when it lies elsewhere.
std::optional<std::string> path_rebase(std::string_view path, std::string_view old_root,
                                       std::string_view new_root);

// The last normal component; empty for a root, a drive, "..", or an empty text.
std::string path_name_text(std::string_view path);

// The parent's path joined with a name by the platform's join.
std::string path_join(std::string_view parent, std::string_view name);

}  // namespace corvanta::core

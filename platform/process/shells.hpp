// Programs found on PATH, and the shell new terminals get when the settings name none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/chat/exe_not_found.hpp"

namespace corvanta::platform {

// The folders of a PATH value that programs are looked for in: its absolute entries, in order. An
// empty or relative entry names a folder below wherever the child starts, a project folder that
// may hold a `git` of its own, so it is never searched.
std::vector<std::string_view> search_path_folders(std::string_view path_value);

// A regular file with the execute bit, as an absolute path: the name itself when it holds a "/"
// (taken from this process's working folder), else the first one in the folders of this
// process's PATH (search_path_folders).
std::optional<std::string> executable_find(const std::string& name);

// The first regular file with the execute bit (links followed) named `name` in the folders of
// `path_value` (search_path_folders), then in the absolute ones of `extra_folders`, in order. A
// name holding a "/" is not searched: it is the answer, made absolute, when it names a regular
// file. `path_entry_count` of a failure counts every PATH entry, the skipped ones included.
using ExeFound = std::variant<std::string, core::ExeNotFound>;
ExeFound exe_find_on_path(std::string_view name, const std::vector<std::string>& extra_folders,
                          std::string_view path_value);

// The same over this process's PATH; without one, over the default that executable_find uses.
ExeFound exe_find_on_path(std::string_view name, const std::vector<std::string>& extra_folders);

// $SHELL when it can run, else bash, else sh.
std::string shell_default();

}  // namespace corvanta::platform

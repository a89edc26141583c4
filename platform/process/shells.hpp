// The shell new terminals get when the settings name none.
#pragma once

#include <optional>
#include <string>

namespace corvanta::platform {

// A regular file with the execute bit: the name itself when it holds a "/", else found on PATH.
std::optional<std::string> executable_find(const std::string& name);

// $SHELL when it can run, else bash, else sh.
std::string shell_default();

}  // namespace corvanta::platform

// Settings commands.
#pragma once

#include <string>

#include "app/application.hpp"

namespace corvanta::app {

void settings_commands_add(Router& router, Application& app);

// The shell new terminals get: the `shell` setting when it is non-empty text, else the default.
std::string term_shell_setting(const host::SettingsStore& settings);

}  // namespace corvanta::app

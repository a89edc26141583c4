// The pages' console in the dashboard's log, when the log takes the pages' debug lines.
#pragma once

#include <functional>

#include "platform/shell/shell.hpp"

namespace corvanta::app {

inline constexpr const char* k_page_console_target = "Corvanta::page";

// Empty when the log would drop the pages' debug lines: pages then leave their console alone.
std::function<void(platform::PageConsoleLine)> page_console_hook();

}  // namespace corvanta::app

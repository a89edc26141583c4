// The monitors as the window shell reports them, in logical pixels, and moving a window onto one.
// Event loop only.
#pragma once

#include <string>

#include "core/windows/displays.hpp"
#include "platform/shell/shell.hpp"

namespace corvanta::app {

// Empty when the monitors cannot be listed; no primary when none holds (0, 0).
core::DisplayList display_list_read(const platform::Shell& shell);

// The displays_list answer: one object per monitor in the system's order.
core::Json displays_list_json(const platform::Shell& shell);

// Shrinks the window to fit `area` and centres it there; false when a window call fails.
bool window_center_on_display(platform::Shell& shell, const std::string& label, const core::DisplayRect& area);

}  // namespace corvanta::app

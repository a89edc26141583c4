// The dashboard window "main": created hidden with its saved bounds, zoom and transparency, its
// two event handlers, then shown; and the handler that remembers where it was.
#pragma once

#include <functional>
#include <string>

#include "platform/shell/shell.hpp"

namespace corvanta::app {

struct Application;

// Opens "main" and runs `shown` once it shows; failures are logged and `shown` does not run.
// Event loop only.
void dashboard_window_open(Application& app, std::function<void()> shown);

// The main window's level from the settings, a popout's from its entry; 1 for any other label.
double window_opacity_level(Application& app, const std::string& label);

// The two handlers "main" carries.
void window_bounds_save(Application& app, const std::string& label, const platform::WindowEvent& event);
void main_window_popouts_event(Application& app, const std::string& label, const platform::WindowEvent& event);

}  // namespace corvanta::app

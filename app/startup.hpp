// The dashboard mode: preparation in order, the window shell, the dashboard window, the exit.
#pragma once

namespace corvanta::app {

// Returns the process's exit code.
int dashboard_run();

}  // namespace corvanta::app

// The dashboard mode: preparation in order, the window shell, the dashboard window, the exit.
#pragma once

#include <filesystem>

namespace corvanta::app {

// Where the files that ship beside the executable are: `CORVANTA_RESOURCES` when set, else the
// executable's folder or the nearest of its three ancestors that holds the plugin supervisor,
// else the executable's folder.
std::filesystem::path resources_dir();

// Returns the process's exit code.
int dashboard_run();

}  // namespace corvanta::app

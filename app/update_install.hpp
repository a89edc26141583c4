// The update installer: a mode of the executable that the dashboard starts, detached, as it
// exits. It waits for the dashboard to end, then replaces the install folder with the package.
#pragma once

#include <string_view>

namespace corvanta::app {

inline constexpr std::string_view k_install_update_switch = "--install-update";

// `args`: the staged zip, its signed SHA-256, the dashboard's process id, and "--relaunch" to start
// the new copy afterwards. Logs to "install.log" beside the zip. 0 when the folder was replaced.
int update_install_run(int count, char** args);

}  // namespace corvanta::app

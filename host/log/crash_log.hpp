// Appends one line per fatal failure to "crash.log" in the application-data folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvanta::host {

// Installed once, before the rest of the dashboard's start-up.
void crash_hook_install(std::string_view version, const std::filesystem::path& app_data);

}  // namespace corvanta::host

// Facts about this process and its standard streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::platform {

// The folder of the running executable.
std::filesystem::path executable_dir();

// The running executable as the system names it ("/proc/self/exe"); nothing when it cannot say.
std::optional<std::filesystem::path> executable_path();

std::int64_t process_id();

// This process's environment as name and value pairs, in its own order; entries without a name
// are left out.
std::vector<std::pair<std::string, std::string>> process_environment();

// A reader that went away makes writes fail instead of ending the process.
void broken_pipe_ignore();

}  // namespace corvanta::platform

// Facts about this process and its standard streams.
#pragma once

#include <cstdint>
#include <filesystem>

namespace corvanta::platform {

// The folder of the running executable.
std::filesystem::path executable_dir();

std::int64_t process_id();

// A reader that went away makes writes fail instead of ending the process.
void broken_pipe_ignore();

}  // namespace corvanta::platform

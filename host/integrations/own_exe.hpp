// The program other agents are told to start as Corvanta's own MCP tool server.
#pragma once

#include <string>

namespace corvanta::host {

// This executable's path as text; "corvanta" when the system cannot say.
std::string own_exe_path();

}  // namespace corvanta::host

// Corvanta's own tool server registered in Claude Code's user scope.
#pragma once

#include "core/base/json.hpp"

namespace corvanta::host {

core::Json mcp_own_status();

// Both answer {"ok", "error"?, "status"}; a failure is a sentence in the answer, never a rejection.
core::Json mcp_install();
core::Json mcp_uninstall();

}  // namespace corvanta::host

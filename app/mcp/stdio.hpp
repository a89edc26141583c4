// The agents' MCP tool server on standard input and output.
#pragma once

namespace corvanta::app::mcp {

// Returns the process's exit code: 0 when standard input ends.
int mcp_stdio_run();

}  // namespace corvanta::app::mcp

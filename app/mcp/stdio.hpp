// The agents' MCP tool server on standard input and output.
#pragma once

#include "core/base/json.hpp"

namespace corvanta::app::mcp {

// Returns the process's exit code: 0 when standard input ends or cannot be read (once the calls
// in flight have answered or their short grace has passed), 1 when the asynchronous runtime or its
// reading and writing threads cannot be created.
int mcp_stdio_run();

// One compact JSON line on standard output under the process-wide output lock, flushed; write
// failures are ignored.
void mcp_line_write(const core::Json& value);

}  // namespace corvanta::app::mcp

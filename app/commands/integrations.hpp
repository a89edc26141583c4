// The MCP manager's commands: Corvanta's own entry in Claude Code, the servers of its three
// scopes, parking, stored keys and the catalogue. They read and write the agents' files and our
// sealed store, so they run on the blocking pool, one at a time; the health check only reads and
// runs as an awaiting task beside them.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void integration_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

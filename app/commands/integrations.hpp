// The MCP manager's commands: Corvanta's own entry in Claude Code, the servers of its three
// scopes, parking, and stored keys. They read and write the agents' files and our sealed store,
// so they run on the blocking pool, one at a time.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void integration_commands_add(Router& router);

}  // namespace corvanta::app

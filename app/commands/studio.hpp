// The Studio link's page commands: the link and its sessions, commands put to a session, the known
// places and opening one in Studio, the output faces, and the plugin written into Studio.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void studio_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

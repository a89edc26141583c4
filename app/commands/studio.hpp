// The Studio link's page commands: the link and its sessions, commands put to a session, the known
// places and opening one in Studio, and the output faces.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void studio_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

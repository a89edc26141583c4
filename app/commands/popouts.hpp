// The popout_* commands, except the fade, which lives with the other opacity commands.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void popout_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

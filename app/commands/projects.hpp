// The project commands: discovery, the root and template folder dialogs, and the name check.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void project_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

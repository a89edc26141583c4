// Tile view requests.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void view_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

// The page's answers to bridge requests.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void bridge_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

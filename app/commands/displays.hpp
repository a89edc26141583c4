// displays_list.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

// Handlers keep a reference to `app`, so it must outlive `router`.
void display_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

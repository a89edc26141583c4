// studio_list, studio_focus, studio_move, studio_close and studio_capture.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void studio_window_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

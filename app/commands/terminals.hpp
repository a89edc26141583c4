// Terminal commands: open, attach, feed, size, end and watch sessions; the shells on offer.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void terminal_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

// The problem-report commands; only the dashboard may call them.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void support_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

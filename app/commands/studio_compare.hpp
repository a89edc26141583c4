// studio_compare: how much of a window's picture changed between two captures.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void studio_compare_commands_add(Router& router);

}  // namespace corvanta::app

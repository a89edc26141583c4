// run_read and run_tick: a checklist file's tasks, and the tick of one of them. Both read and
// write the file, so they run on the blocking pool; neither rejects.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void run_commands_add(Router& router);

}  // namespace corvanta::app

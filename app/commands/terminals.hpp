// Terminal commands: open, attach, feed, size, end and watch sessions; the shells on offer.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void terminal_commands_add(Router& router, Application& app);

// Also reached directly by tests of the hook endpoint's part in the terminal commands.
core::Result<core::Json> term_create(Application& app, const CommandCall& call);
core::Result<core::Json> term_activity(Application& app);

}  // namespace corvanta::app

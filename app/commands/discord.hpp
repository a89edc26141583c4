// The Discord voice control's page commands: the status, saving the application's details, the
// sign-in and disconnecting. Every outcome is an answer; none rejects for a Discord reason.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void discord_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

// The Rojo page commands: which Rojo servers run and who is connected to them, and toggling the
// Rojo plugin's connection from a Studio window.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void rojo_commands_add(Router& router, Application& app);

}  // namespace corvanta::app

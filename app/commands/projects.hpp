// The project commands: discovery, the root and template folder dialogs, and the name check.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void project_commands_add(Router& router, Application& app);

// The whole of project creation: the reply, after the settings patch it carries has been applied.
core::Json project_create_body(State& state, const core::Json& payload);

}  // namespace corvanta::app

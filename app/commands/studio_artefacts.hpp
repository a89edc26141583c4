// studio_artefact_read and studio_artefact_write: the scenario runner's helper file and baseline record.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void studio_artefact_commands_add(Router& router);

}  // namespace corvanta::app

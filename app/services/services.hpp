// Everything that runs behind the dashboard for the rest of the process, started once its window
// shows.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

// Event loop, once, after the window "main" has shown: the global shortcuts, the bridge, then the
// background tasks in their order. A piece that fails is logged and the rest still starts.
void services_start_all(Application& app);

}  // namespace corvanta::app

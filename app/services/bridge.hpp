// The bridge server of the running dashboard: the agents' tool servers reach the page through it.
#pragma once

#include <memory>

#include "app/application.hpp"

namespace corvanta::app {

// Listens on the bridge socket in the runtime folder, then publishes it in "bridge.json" in the
// application-data folder. A failure is logged as "the bridge is unavailable: …" and leaves
// nothing published; the dashboard goes on without the bridge.
std::shared_ptr<host::BridgeServer> bridge_start(Application& app);

}  // namespace corvanta::app

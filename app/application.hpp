// What the running dashboard holds: its context, the state record, the shell, the runtime, the
// event channel and the router. Built once by start-up and alive until the process ends.
#pragma once

#include <memory>

#include "app/context.hpp"
#include "app/events.hpp"
#include "app/router.hpp"
#include "app/runtime.hpp"
#include "app/state.hpp"
#include "host/mcp/bridge_server.hpp"
#include "platform/shell/shell.hpp"

namespace corvanta::app {

struct Application {
    AppContext context;
    std::shared_ptr<State> state;
    std::unique_ptr<platform::Shell> shell;
    Events events;
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<Router> router;
    // Set on the event loop when the dashboard window opens; empty when the bridge did not start.
    std::shared_ptr<host::BridgeServer> bridge;
};

// Installs every command handler that is built into this program.
void commands_install(Application& app);

}  // namespace corvanta::app

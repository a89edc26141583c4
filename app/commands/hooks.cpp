/*
 * Reports, installs and removes the hook entries, passing the hook endpoint's current port to the
 * host layer each time.
 */
#include "app/commands/hooks.hpp"

#include "host/hooks/hooks_handle.hpp"
#include "host/integrations/hook_settings.hpp"

namespace corvanta::app {

// Read anew on each call, so handlers added before the endpoint is bound still see its port later.
std::optional<std::uint16_t> hooks_port(const Application& app) {
    if (const auto handle = app.state->hooks.get())
        return handle->port;
    return std::nullopt;
}

void hook_commands_add(Router& router, Application& app) {
    router.add("hooks_status", [&app](const CommandCall&) -> core::Result<core::Json> {
        return host::hooks_status_read(hooks_port(app));
    });
    router.add("hooks_install", [&app](const CommandCall&) -> core::Result<core::Json> {
        return host::hooks_install(hooks_port(app));
    });
    router.add("hooks_uninstall", [&app](const CommandCall&) -> core::Result<core::Json> {
        return host::hooks_uninstall(hooks_port(app));
    });
}

}  // namespace corvanta::app

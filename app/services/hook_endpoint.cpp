/*
 * Fills in what the hook server needs from the dashboard, then starts it on the runtime and waits
 * for that start.
 */
#include "app/services/hook_endpoint.hpp"

#include "app/commands/browser.hpp"
#include "app/watch_route.hpp"
#include "host/hooks/hook_server.hpp"
#include "host/hooks/hook_token.hpp"

namespace corvanta::app {

boost::asio::awaitable<core::Result<void>> hook_endpoint_start(Application& app, std::vector<std::uint16_t> ports) {
    host::HookServerStart start;
    start.ports = std::move(ports);
    start.port_file = host::hook_token_path();
    // The application lives until the process ends, as long as the endpoint does.
    start.notify = [app = &app](const std::string&) { claude_changed_emit(*app); };
    // A tile counts as known as long as the terminal registry has a session under its id.
    start.tile_known = [state = app.state](const std::string& id) {
        return host::term_session_find(state->terminals, id) != nullptr;
    };
    start.blocking = [runtime = app.runtime.get()](std::function<void()> work) {
        runtime->spawn_blocking(std::move(work));
    };
    start.publish = [state = app.state](std::shared_ptr<host::HooksHandle> handle) {
        // The port is read before the handle is moved away, and browser tiles are refused it
        // before the handle is published.
        browser_port_refuse(*state, handle->port);
        state->hooks.set(std::move(handle));
    };
    co_await host::hooks_server_start(app.runtime->io().get_executor(), std::move(start));
    // Success is reported whatever the start came to.
    co_return core::Result<void>{};
}

}  // namespace corvanta::app

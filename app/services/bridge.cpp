/*
 * Finds the pipe endpoint and starts the bridge server on the runtime's io context, logging a
 * failure of either step and answering it with a null pointer that the caller must expect.
 */
#include "app/services/bridge.hpp"

#include "app/bridge.hpp"
#include "core/mcp/bridge_wire.hpp"
#include "host/log/log.hpp"
#include "platform/files/folders.hpp"
#include "platform/process/pipe.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_services_target = "Corvanta::services";
constexpr const char* k_bridge_target = "corvanta_host::bridge";

}  // namespace

std::shared_ptr<host::BridgeServer> bridge_start(Application& app) {
    auto endpoint = platform::pipe_endpoint(core::bridge_socket_name);
    if (!endpoint) {
        host::log_error(k_services_target, "the bridge is unavailable: {}", endpoint.error());
        return nullptr;
    }
    // The handler and the endpoint go in together, so the server can answer requests as soon as it
    // listens.
    auto started = host::BridgeServer::start(app.runtime->io(), bridge_handler(app), *endpoint,
                                             platform::app_data_dir() / "bridge.json");
    if (!started) {
        host::log_error(k_services_target, "the bridge is unavailable: {}", started.error());
        return nullptr;
    }
    // Logged only once the server has started.
    host::log_info(k_bridge_target, "bridge listening on {}", *endpoint);
    return *started;
}

}  // namespace corvanta::app

// Bridge requests inside the dashboard: the plugin verbs answered here, every other verb carried
// to the main page as "bridge:request" and answered with the page's `bridge_reply`.
#pragma once

#include <string>

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "host/mcp/bridge_server.hpp"

namespace corvanta::app {

// The handler the bridge server calls for every request whose token matched.
host::BridgeHandler bridge_handler(Application& app);

// Sends the request to the page "main" once the page listens for it and answers the page's reply,
// or the failure when the window is not open or the page does not answer within the verb's wait
// (the time before it listens included).
void bridge_request_forward(Application& app, std::string verb, core::Json args, host::BridgeAnswer answer);

// "plugin_tools" and "plugin_tool".
void plugin_tool_call(Application& app, const std::string& verb, const core::Json& args, host::BridgeAnswer answer);

}  // namespace corvanta::app

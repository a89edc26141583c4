// Which bridge request each built-in tool becomes: its verb, the parameters it forwards, and how
// long the tool server waits for the dashboard's answer.
#pragma once

#include <optional>
#include <string_view>

#include "core/base/json.hpp"
#include "core/mcp/bridge_wire.hpp"

namespace corvanta::core {

// Nothing when `name` is not exactly one of the catalogue's names: the caller then asks the plugins.
std::optional<BridgeCall> mcp_tool_route(std::string_view name, const Json& arguments);

// A copy of the member `key` when `arguments` is an object holding it, otherwise null.
Json mcp_arg_copy(const Json& arguments, std::string_view key);

}  // namespace corvanta::core

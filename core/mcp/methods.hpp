// The tool server's method table: the handshake, the liveness probe, cancellation, the tool list
// and tool calls, whose bridge answers become MCP tool results.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/mcp/bridge_wire.hpp"
#include "core/mcp/framing.hpp"

namespace corvanta::core {

inline constexpr std::string_view mcp_protocol_version = "2025-06-18";
inline constexpr std::string_view mcp_server_name = "corvanta";

// What a message asks of the tool server.
struct McpPlan {
    enum class Kind {
        Nothing,  // a notification, or a value that is no request
        Reply,    // write `reply` now
        Bridge,   // send `call` over the bridge; `finish` makes the line to write from its outcome
        Cancel,   // stop the call in flight whose request id is `cancel`, and answer nothing
    };
    Kind kind = Kind::Nothing;
    Json reply;
    BridgeCall call;
    std::function<Json(Result<Json>)> finish;
    Json cancel;
};

// The method table for one parsed message. Pure: the bridge exchange is the caller's.
McpPlan mcp_request_plan(const Json& request, std::string_view version);

// The tool result for a value: its text (a string as it is, anything else pretty-printed) and, for
// a success that carries `image`, the picture as a second item.
Json mcp_tool_result(const Json& value, bool is_error);

// Tool entries for the records plugins publish; records without a name or a description are left out.
std::vector<Json> mcp_plugin_tools_map(const Json& records);

}  // namespace corvanta::core

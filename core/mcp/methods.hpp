// The tool server's method table: the handshake, the liveness probe, the tool list and tool calls,
// whose bridge answers become MCP tool results. Pure: the bridge is handed in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/mcp/bridge_wire.hpp"

namespace corvanta::core {

inline constexpr std::string_view mcp_protocol_version = "2025-06-18";
inline constexpr std::string_view mcp_server_name = "corvanta";
inline constexpr int mcp_parse_error = -32700;
inline constexpr int mcp_unknown_method = -32601;

// Sends one request over the bridge and answers what the dashboard sent, or the failure text.
using BridgeCaller = std::function<Result<Json>(const BridgeCall&)>;

// Input framing: the line without its "\r" and outer white space; nothing when that leaves nothing.
std::optional<std::string_view> mcp_line_content(std::string_view line);

// Envelopes, keys in order: jsonrpc, id, then result or error {code, message}.
Json mcp_success(const Json& id, Json result);
Json mcp_error(const Json& id, int code, std::string message);

// The one line to write for a parsed request, or nothing (notifications, values that are no request).
std::optional<Json> mcp_request_handle(const Json& request, const BridgeCaller& bridge, std::string_view version);

// The tool result for a value: its text (a string as it is, anything else pretty-printed) and, for
// a success that carries `image`, the picture as a second item.
Json mcp_tool_result(const Json& value, bool is_error);

// Tool entries for the records plugins publish; records without a name or a description are left out.
std::vector<Json> mcp_plugin_tools_map(const Json& records);

}  // namespace corvanta::core

// Corvanta's own tool server in Claude Code's user scope: the entry, how things stand, and the
// install and removal as changes to the parsed file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::string_view k_own_server_name = "corvanta";
inline constexpr std::string_view k_own_server_switch = "--mcp-stdio";

// {"type": "stdio", "command": exe, "args": ["--mcp-stdio"], "env": {}}.
Json mcp_own_entry(const std::string& exe);

// The string elements of an array, in order; nothing for anything else.
std::vector<std::string> json_str_list(const Json& value);

// The status object for the file's reading (`document` holds the failure when it could not be read).
Json mcp_own_status_of(const std::string& config_file, const std::string& exe, const Result<Json>& document);

// The file with our entry in place of any old one; `shown` names the file in the message.
Result<Json> mcp_own_installed(Json document, const std::string& exe, const std::string& shown);

// The file without our entry; nothing when it holds none, so nothing need be written.
std::optional<Json> mcp_own_removed(const Json& document);

}  // namespace corvanta::core

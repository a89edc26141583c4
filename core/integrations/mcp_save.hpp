// What a save of one server from the servers panel asks for, read from its payload.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/integrations/mcp_scope.hpp"

namespace corvanta::core {

struct McpSaveRequest {
    McpScope scope = McpScope::User;
    std::optional<std::string> project;
    std::string name;  // trimmed and checked
    Json entry;
    std::optional<std::string> from;  // the server being renamed, when it is another one
};

struct McpSaveRead {
    std::optional<std::string> project;  // the panel that goes back is built for it, also on failure
    Result<McpSaveRequest> request;
};

McpSaveRead mcp_save_read(const Json& payload);

// Letters, digits, hyphens and underscores only (ASCII), not empty.
bool mcp_server_name_ok(std::string_view name);

// A command's project argument: trimmed, an empty one is none.
std::optional<std::string> mcp_project_arg(const std::optional<std::string>& project);

}  // namespace corvanta::core

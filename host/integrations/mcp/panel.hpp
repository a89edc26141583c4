// The servers panel as it stands on disk, and the panel's save and delete.
#pragma once

#include <optional>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/integrations/mcp_scope.hpp"

namespace corvanta::host {

// Never fails: an unreadable scope is one of the panel's "errors".
core::Json mcp_panel(const std::optional<std::string>& project);

struct McpSaveDone {
    std::optional<std::string> project;  // the panel to answer with
    core::Result<void> outcome;
};
McpSaveDone mcp_server_save_run(const core::Json& payload);

// Out of the scope's file, then out of the parked list; the name as given.
core::Result<void> mcp_server_delete(core::McpScope scope, const std::optional<std::string>& project,
                                     const std::string& name);

}  // namespace corvanta::host

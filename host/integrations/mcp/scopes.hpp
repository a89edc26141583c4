// The three scopes' server maps on disk: Claude Code's configuration file and a project's
// ".mcp.json". Each call reads its file afresh; a write changes only the one map, and gives way
// to Claude Code when it rewrites the file between our read and our rename.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/integrations/mcp_servers.hpp"

namespace corvanta::host {

// $CLAUDE_CONFIG_DIR/.claude.json when that is set and not empty, else .claude.json in the profile folder.
std::filesystem::path claude_config_path();

// The project folder joined with ".mcp.json".
std::filesystem::path project_mcp_path(const std::string& project);

core::Result<std::vector<core::ScopeServer>> scope_servers_read(core::McpScope scope,
                                                                const std::optional<std::string>& project);

core::Result<void> scope_server_write(core::McpScope scope, const std::optional<std::string>& project,
                                      const std::string& name, const core::Json& entry);

// Taking out a name that is not there writes nothing.
core::Result<void> scope_server_remove(core::McpScope scope, const std::optional<std::string>& project,
                                       const std::string& name);

}  // namespace corvanta::host

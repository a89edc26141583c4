// The three places Claude Code reads its MCP servers from, and how two project folders are
// compared wherever MCP servers are matched to a project.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace corvanta::core {

// Always listed in this order.
enum class McpScope { User, Local, Project };

inline constexpr std::array k_mcp_scopes = {McpScope::User, McpScope::Local, McpScope::Project};

std::string_view scope_name(McpScope scope);

// The exact, case-sensitive names only.
Result<McpScope> scope_parse(std::string_view text);

// The same project folder: both non-empty and equal by the paths' own rule (Windows forms fold
// case and slashes; "/"-rooted paths compare exactly, trailing separators dropped).
bool path_same(std::string_view a, std::string_view b);

}  // namespace corvanta::core

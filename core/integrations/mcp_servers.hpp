// The server maps of Claude Code's three scopes inside an already parsed file: where each scope's
// map sits, how a project folder finds its entry under "projects", and putting a changed map back
// with every other key, value and order kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/integrations/mcp_scope.hpp"

namespace corvanta::core {

struct ScopeServer {
    std::string name;
    Json entry;
    McpScope scope = McpScope::User;
};

// The key under "projects" that stands for `project`: the first in file order naming the same
// folder, else the project exactly as given.
std::string claude_project_key(const Json& config, std::string_view project);

// A copy of the scope's map; empty where the path to it is missing. An "mcpServers" that is
// neither an object nor null fails.
Result<Json> scope_map_find(const Json& config, McpScope scope, const std::optional<std::string>& project);

// The servers of a map, in its order.
std::vector<ScopeServer> scope_servers_list(const Json& map, McpScope scope);

// `config` with the scope's map replaced by `map`; `shown` is the file as messages name it.
Result<Json> scope_map_put(Json config, McpScope scope, const std::optional<std::string>& project, Json map,
                           const std::string& shown);

// The scope-needs-a-project sentence, for a local or project scope without one.
std::optional<std::string> scope_project_missing(McpScope scope, const std::optional<std::string>& project);

// A message of `scope_map_find` as the writing side gives it: without its closing stops, " in " the file.
std::string scope_map_error_in(std::string_view message, std::string_view shown);

}  // namespace corvanta::core

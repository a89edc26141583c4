/*
 * Maps scopes to their texts and back through one set of names, and compares project folders.
 */
#include "core/integrations/mcp_scope.hpp"

#include "core/projects/paths.hpp"

namespace corvanta::core {

std::string_view scope_name(McpScope scope) {
    switch (scope) {
    case McpScope::User: return "user";
    case McpScope::Local: return "local";
    case McpScope::Project: return "project";
    }
    return "user";
}

// Searches by `scope_name`, so both directions stay in step; a new scope must also be added to
// `k_mcp_scopes` to be found.
Result<McpScope> scope_parse(std::string_view text) {
    for (const McpScope scope : k_mcp_scopes)
        if (scope_name(scope) == text)
            return scope;
    return fail("\"" + std::string(text) + "\" is not a scope Claude Code has.");
}

bool path_same(std::string_view a, std::string_view b) { return !a.empty() && !b.empty() && path_eq(a, b); }

}  // namespace corvanta::core

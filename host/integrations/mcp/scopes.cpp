/*
 * Lists, adds and removes the MCP server entries kept in JSON configuration files. Adding and
 * removing share one path: scope_map_change picks the scope's file and gives agent_config_edit a
 * callback, which finds the scope's map, lets a small function change it and puts it back into the
 * document. Listing uses the same choice of file and the same map lookup but writes nothing.
 */
#include "host/integrations/mcp/scopes.hpp"

#include <cstdlib>
#include <functional>

#include "core/base/utf8.hpp"
#include "host/integrations/agent_config.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace {

using core::Json;
using core::McpScope;

// Without a project the Project scope would yield a bare relative ".mcp.json", so both callers
// deal with a missing project first.
std::filesystem::path scope_file(McpScope scope, const std::optional<std::string>& project) {
    return scope == McpScope::Project ? project_mcp_path(project.value_or("")) : claude_config_path();
}

// A shared project file is meant to be read by everyone who clones the project.
unsigned new_file_mode(McpScope scope) { return scope == McpScope::Project ? 0644 : 0600; }

using MapChange = std::function<std::optional<Json>(Json map)>;

core::Result<void> scope_map_change(McpScope scope, const std::optional<std::string>& project, const MapChange& change) {
    if (auto missing = core::scope_project_missing(scope, project))
        return core::fail(*missing);
    const std::filesystem::path path = scope_file(scope, project);
    const std::string shown = core::utf8_lossy(path.string());
    // Works on the document it is handed and not on a copy read earlier. Its captures are
    // references, which hold because the edit is called while this frame is alive.
    AgentConfigEdit edit = [&](const Json& document) -> core::Result<std::optional<Json>> {
        auto map = core::scope_map_find(document, scope, project);
        if (!map)
            return core::fail(core::scope_map_error_in(map.error(), shown));
        std::optional<Json> changed = change(std::move(map).value());
        // An empty optional is a success without a new document, unlike the failures around it.
        if (!changed)
            return std::optional<Json>();
        return std::optional<Json>(CORVANTA_TRY(core::scope_map_put(document, scope, project, std::move(*changed), shown)));
    };
    auto written = agent_config_edit(path, edit, new_file_mode(scope));
    if (!written)
        return core::fail(written.error());
    return {};
}

}  // namespace

std::filesystem::path claude_config_path() {
    const char* config = std::getenv("CLAUDE_CONFIG_DIR");
    if (config != nullptr && *config != '\0')
        return std::filesystem::path(config) / ".claude.json";
    return std::filesystem::path(platform::profile_dir()) / ".claude.json";
}

std::filesystem::path project_mcp_path(const std::string& project) { return std::filesystem::path(project) / ".mcp.json"; }

core::Result<std::vector<core::ScopeServer>> scope_servers_read(McpScope scope, const std::optional<std::string>& project) {
    // Listing a scope that needs a project gives an empty list when there is none, where a write
    // gives an error.
    if (scope != McpScope::User && !project)
        return std::vector<core::ScopeServer>{};
    const Json document = CORVANTA_TRY(agent_config_read(scope_file(scope, project)));
    const Json map = CORVANTA_TRY(core::scope_map_find(document, scope, project));
    return core::scope_servers_list(map, scope);
}

core::Result<void> scope_server_write(McpScope scope, const std::optional<std::string>& project, const std::string& name,
                                      const Json& entry) {
    return scope_map_change(scope, project, [&](Json map) -> std::optional<Json> {
        // Replaces the whole entry under an existing name; old fields are not merged in.
        map[name] = entry;
        return map;
    });
}

core::Result<void> scope_server_remove(McpScope scope, const std::optional<std::string>& project, const std::string& name) {
    return scope_map_change(scope, project, [&](Json map) -> std::optional<Json> {
        if (map.erase(name) == 0)
            return std::nullopt;
        return map;
    });
}

}  // namespace corvanta::host

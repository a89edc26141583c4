/*
 * Reads and replaces server maps inside a parsed configuration held in memory; no file is touched.
 * User and project scope use the top-level map, local scope the one in the project's entry, and
 * reading and writing find that entry by the same key rule. A caller takes a copy of the map,
 * changes it and puts it back, which returns a whole new configuration or a failure.
 */
#include "core/integrations/mcp_servers.hpp"

namespace corvanta::core {

namespace {

constexpr std::string_view k_servers = "mcpServers";
constexpr std::string_view k_projects = "projects";

std::string not_object_in(std::string_view what, std::string_view shown) {
    return std::string(what) + " in " + std::string(shown) + " is not an object, so Corvanta will not rewrite it.";
}

}  // namespace

// Returning the key as the file spells it lets a write land in the existing entry: with
// "c:/work/app" stored, `C:\Work\App` finds it and no second entry appears.
std::string claude_project_key(const Json& config, std::string_view project) {
    if (config.is_object()) {
        const auto projects = config.find(k_projects);
        if (projects != config.end() && projects->is_object())
            for (const auto& [key, value] : projects->items())
                if (path_same(key, project))
                    return key;
    }
    return std::string(project);
}

Result<Json> scope_map_find(const Json& config, McpScope scope, const std::optional<std::string>& project) {
    // `holder` is the object that should contain the map: the whole file, or for local scope the
    // project's entry. It points into `config`, and only the map itself is copied on return.
    const Json* holder = &config;
    if (scope == McpScope::Local) {
        if (!project)
            return Json::object();
        const auto projects = config.find(k_projects);
        if (projects == config.end() || !projects->is_object())
            return Json::object();
        const auto entry = projects->find(claude_project_key(config, *project));
        if (entry == projects->end() || !entry->is_object())
            return Json::object();
        holder = &*entry;
    }
    const auto servers = holder->find(k_servers);
    if (servers == holder->end() || servers->is_null())
        return Json::object();
    if (!servers->is_object())
        return fail("mcpServers is not an object, so Corvanta will not rewrite it.");
    return *servers;
}

std::vector<ScopeServer> scope_servers_list(const Json& map, McpScope scope) {
    std::vector<ScopeServer> servers;
    for (const auto& [name, entry] : map.items())
        servers.push_back({name, entry, scope});
    return servers;
}

// `config` is taken by value, so a failure leaves the caller's copy as it was. It must be an
// object or null, since a key is assigned on it. Local scope needs a project here;
// `scope_project_missing` is the check to make beforehand.
Result<Json> scope_map_put(Json config, McpScope scope, const std::optional<std::string>& project, Json map,
                           const std::string& shown) {
    if (scope != McpScope::Local) {
        config[std::string(k_servers)] = std::move(map);
        return config;
    }
    const std::string key = claude_project_key(config, project.value_or(""));
    Json projects = Json::object();
    // Missing or null "projects" starts as an empty object, but any other non-object is refused.
    // The project's entry below is stricter: there even null is refused.
    if (const auto found = config.find(k_projects); found != config.end() && !found->is_null()) {
        if (!found->is_object())
            return fail(not_object_in("projects", shown));
        projects = *found;
    }
    Json entry = Json::object();
    if (const auto found = projects.find(key); found != projects.end()) {
        // Claude Code keeps the project's trust and history here; a value we cannot read is not ours to replace.
        if (!found->is_object())
            return fail(not_object_in("projects → " + key, shown));
        // Starting from a copy keeps the entry's other keys; only its server map is exchanged
        // before both levels are moved back.
        entry = *found;
    }
    entry[std::string(k_servers)] = std::move(map);
    projects[key] = std::move(entry);
    config[std::string(k_projects)] = std::move(projects);
    return config;
}

std::optional<std::string> scope_project_missing(McpScope scope, const std::optional<std::string>& project) {
    if (scope == McpScope::User || project)
        return std::nullopt;
    return std::string(scope_name(scope)) + " scope needs a project, and none was given.";
}

// Stops are removed so that the file name can follow: "will not rewrite it." becomes "will not
// rewrite it in settings.json". The result has no closing stop.
std::string scope_map_error_in(std::string_view message, std::string_view shown) {
    std::string_view kept = message;
    while (kept.ends_with('.'))
        kept.remove_suffix(1);
    return std::string(kept) + " in " + std::string(shown);
}

}  // namespace corvanta::core

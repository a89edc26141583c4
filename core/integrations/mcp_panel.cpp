/*
 * Builds the JSON for the servers panel from readings the caller has already made. Configured
 * servers become rows first, and the winning scope for each name is worked out along the way. A
 * second pass then marks the rows that lose, and parked servers are added last, so they neither
 * shadow nor are shadowed.
 */
#include "core/integrations/mcp_panel.hpp"

#include <map>

namespace corvanta::core {

namespace {

// Which definition Claude Code uses when a name is in several scopes.
int precedence(McpScope scope) {
    switch (scope) {
    case McpScope::Local: return 3;
    case McpScope::Project: return 2;
    case McpScope::User: return 1;
    }
    // Reached only by a value outside the enum, which then ranks below every real scope.
    return 0;
}

Json name_list(const std::vector<std::string>& names) {
    Json list = Json::array();
    for (const auto& name : names)
        list.push_back(name);
    return list;
}

}  // namespace

bool parked_in_panel(const ParkedServer& server, const std::optional<std::string>& project) {
    if (server.scope == McpScope::User)
        return true;
    // Without a project, only records that carry none belong; with one, the two folders must
    // match.
    if (!project)
        return !server.project;
    return server.project && path_same(*server.project, *project);
}

Json mcp_panel_build(const McpPanelInputs& inputs) {
    Json rows = Json::array();
    Json errors = Json::array();
    std::map<std::string, McpScope> winners;
    std::vector<std::pair<std::size_t, McpScope>> configured;
    for (const auto& [scope, read] : inputs.scopes) {
        // A scope that could not be read adds an error, and the other scopes are still shown.
        if (!read) {
            Json error = Json::object();
            error["scope"] = scope_name(scope);
            error["error"] = read.error();
            errors.push_back(std::move(error));
            continue;
        }
        for (const auto& server : read.value()) {
            Json row = Json::object();
            row["name"] = server.name;
            row["scope"] = scope_name(scope);
            row["entry"] = server.entry;
            row["enabled"] = true;
            row["corvanta"] = scope == McpScope::User && server.name == "corvanta";
            // The first scope seen holds the name until a higher one comes. If "db" is found in
            // User (1) and then in Local (3), Local takes over; in the reverse order nothing
            // changes.
            auto [winner, fresh] = winners.try_emplace(server.name, scope);
            if (!fresh && precedence(scope) > precedence(winner->second))
                winner->second = scope;
            // Taken before the push, so the size is the index this row will get. An index stays
            // good when the array grows, where a reference might not.
            configured.emplace_back(rows.size(), scope);
            rows.push_back(std::move(row));
        }
    }
    for (const auto& [index, scope] : configured) {
        Json& row = rows[index];
        const McpScope winner = winners.at(row["name"].get<std::string>());
        // A winning row gets neither member, so readers must take a missing "shadowed" as false.
        if (winner != scope) {
            row["shadowed"] = true;
            row["shadowedBy"] = scope_name(winner);
        }
    }
    for (const auto& server : inputs.parked) {
        if (!parked_in_panel(server, inputs.project))
            continue;
        Json row = Json::object();
        row["name"] = server.name;
        row["scope"] = scope_name(server.scope);
        row["entry"] = server.entry;
        row["enabled"] = false;
        rows.push_back(std::move(row));
    }

    Json panel = Json::object();
    panel["servers"] = std::move(rows);
    panel["errors"] = std::move(errors);
    panel["project"] = inputs.project ? Json(*inputs.project) : Json(nullptr);
    panel["configFile"] = inputs.config_file;
    panel["projectFile"] = inputs.project_file ? Json(*inputs.project_file) : Json(nullptr);
    panel["secretsAvailable"] = inputs.secrets_available;
    panel["storedKeys"] = name_list(inputs.stored_keys);
    panel["projectKeys"] = name_list(inputs.project_keys);
    return panel;
}

}  // namespace corvanta::core

// The servers panel: every server Claude Code can reach for one project, in all three scopes,
// the parked ones beside them, and which definition wins where a name is defined twice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/integrations/mcp_parked.hpp"
#include "core/integrations/mcp_servers.hpp"

namespace corvanta::core {

struct McpPanelInputs {
    std::optional<std::string> project;
    std::string config_file;
    std::optional<std::string> project_file;
    // One reading per scope, in scope order.
    std::vector<std::pair<McpScope, Result<std::vector<ScopeServer>>>> scopes;
    std::vector<ParkedServer> parked;
    bool secrets_available = false;
    std::vector<std::string> stored_keys;
    std::vector<std::string> project_keys;
};

Json mcp_panel_build(const McpPanelInputs& inputs);

// A parked record belongs to the panel of `project`.
bool parked_in_panel(const ParkedServer& server, const std::optional<std::string>& project);

}  // namespace corvanta::core

/*
 * Adds, removes and reports the program's own server entry in Claude's configuration file. Install
 * and uninstall each supply an edit of the parsed document to one shared step, which gives it to
 * the agents' config writer. The status in the answer is read from disk after the attempt, so it
 * shows the file as it now stands, also when the edit failed.
 */
#include "host/integrations/mcp/own.hpp"

#include "core/base/utf8.hpp"
#include "core/integrations/mcp_own.hpp"
#include "core/servers/integration_result.hpp"
#include "host/integrations/agent_config.hpp"
#include "host/integrations/mcp/scopes.hpp"
#include "host/integrations/own_exe.hpp"

namespace corvanta::host {

namespace {

using core::Json;

Json own_change(const AgentConfigEdit& edit) {
    auto written = agent_config_edit(claude_config_path(), edit);
    // The writer's error becomes part of the answer instead of being passed up.
    if (!written)
        return core::integration_result_own(core::fail(written.error()), mcp_own_status());
    return core::integration_result_own(mcp_own_status(), Json());
}

}  // namespace

Json mcp_own_status() {
    const auto path = claude_config_path();
    return core::mcp_own_status_of(core::utf8_lossy(path.string()), own_exe_path(), agent_config_read(path));
}

Json mcp_install() {
    const std::string exe = own_exe_path();
    const std::string shown = core::utf8_lossy(claude_config_path().string());
    // Rewritten also when current, so the file is in the pretty form and the backup is fresh.
    return own_change([&](const Json& document) -> core::Result<std::optional<Json>> {
        return std::optional<Json>(CORVANTA_TRY(core::mcp_own_installed(document, exe, shown)));
    });
}

Json mcp_uninstall() {
    return own_change([](const Json& document) -> core::Result<std::optional<Json>> {
        return core::mcp_own_removed(document);
    });
}

}  // namespace corvanta::host

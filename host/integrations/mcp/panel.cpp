/*
 * Gathers what the servers panel shows from the scope files, the parked list and the key store,
 * and carries out its save and delete. A server may stand in its scope's file or in the parked
 * list, so a save first asks which one holds it and writes back there, while a delete clears both.
 * Nothing is kept between calls.
 */
#include "host/integrations/mcp/panel.hpp"

#include "core/base/utf8.hpp"
#include "core/integrations/mcp_panel.hpp"
#include "core/integrations/mcp_save.hpp"
#include "host/integrations/mcp/keys.hpp"
#include "host/integrations/mcp/parked.hpp"
#include "host/integrations/mcp/scopes.hpp"

namespace corvanta::host {

core::Json mcp_panel(const std::optional<std::string>& project) {
    core::McpPanelInputs inputs;
    inputs.project = project;
    inputs.config_file = core::utf8_lossy(claude_config_path().string());
    if (project)
        inputs.project_file = core::utf8_lossy(project_mcp_path(*project).string());
    // Each scope's result goes in as it came, failures included, so one unreadable file does not
    // hide the other scopes.
    for (const core::McpScope scope : core::k_mcp_scopes)
        inputs.scopes.emplace_back(scope, scope_servers_read(scope, project));
    inputs.parked = parked_load();
    inputs.secrets_available = mcp_secrets_available();
    inputs.stored_keys = mcp_key_names(project);
    inputs.project_keys = mcp_project_key_names(project);
    return core::mcp_panel_build(inputs);
}

McpSaveDone mcp_server_save_run(const core::Json& payload) {
    // The project is read apart from the request, so even a refused payload tells the caller which
    // panel to answer with.
    core::McpSaveRead read = core::mcp_save_read(payload);
    if (!read.request)
        return {read.project, core::fail(read.request.error())};
    const core::McpSaveRequest& save = read.request.value();
    auto done = [&](core::Result<void> outcome) { return McpSaveDone{read.project, std::move(outcome)}; };
    // from holds the old name in a rename. Renaming a parked "a" to "b" puts "b" and then removes
    // "a", both in the parked list, so the server stays switched off.
    if (save.from) {
        // The new name first, so that a failure half-way leaves the server under both names.
        if (parked_find(save.scope, save.project, *save.from)) {
            if (auto put = parked_put(save.scope, save.project, save.name, save.entry); !put)
                return done(put);
            return done(parked_remove(save.scope, save.project, *save.from));
        }
        if (auto written = scope_server_write(save.scope, save.project, save.name, save.entry); !written)
            return done(written);
        return done(scope_server_remove(save.scope, save.project, *save.from));
    }
    // Without this check, saving an edit to a parked server would write it into the scope's file
    // and so switch it on.
    if (parked_find(save.scope, save.project, save.name))
        return done(parked_put(save.scope, save.project, save.name, save.entry));
    return done(scope_server_write(save.scope, save.project, save.name, save.entry));
}

core::Result<void> mcp_server_delete(core::McpScope scope, const std::optional<std::string>& project,
                                     const std::string& name) {
    // If the scope's file cannot be changed, the parked copy is left alone as well.
    if (auto removed = scope_server_remove(scope, project, name); !removed)
        return removed;
    return parked_remove(scope, project, name);
}

}  // namespace corvanta::host

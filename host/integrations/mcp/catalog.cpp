/*
 * Lists the catalogue of MCP servers and installs one entry from it into a configuration scope.
 * Both paths load the catalogue afresh from the first readable source and answer with the panel as
 * it stands. An install stores the keys it was given, then writes the server entry, then removes
 * the parked entry of the same name. The first step that fails ends it, and earlier steps are not
 * undone.
 */
#include "host/integrations/mcp/catalog.hpp"

#include "core/base/utf8.hpp"
#include "core/servers/integration_result.hpp"
#include "host/integrations/mcp/keys.hpp"
#include "host/integrations/mcp/panel.hpp"
#include "host/integrations/mcp/parked.hpp"
#include "host/integrations/mcp/scopes.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace {

// The copy's text when the whole of it could be read as UTF-8; anything else passes on.
std::optional<std::string> copy_read(const std::filesystem::path& path) {
    platform::OwnFileRead read = platform::read_own_file(path);
    if (read.found != platform::OwnFileRead::Found::Bytes || !core::utf8_valid(read.bytes))
        return std::nullopt;
    // `bytes` is a member, so a plain return would copy it.
    return std::move(read.bytes);
}

core::Result<void> install_run(const core::Json& payload, const std::filesystem::path& resources) {
    const core::McpCatalogRequest request = CORVANTA_TRY(core::mcp_catalog_request_read(payload));
    const core::McpCatalog catalog = mcp_catalog_load(resources);
    // Points into `catalog`, which must therefore stay alive and unchanged until the end. With
    // duplicate ids the first entry wins.
    const core::Json* chosen = nullptr;
    for (const core::Json& entry : catalog.servers)
        if (entry["id"] == request.id) {
            chosen = &entry;
            break;
        }
    if (!chosen)
        return core::fail(core::mcp_catalog_missing_text(request.id));

    // Used again for the entry build after the loop, when the keys just given are already in the
    // store.
    const auto stored = [&request](const std::string& var) { return mcp_key_stored(var, request.project); };
    // Keys are the store's global ones, like every key the catalogue asks for; they stay stored
    // when a later step fails.
    for (const auto& secret : core::mcp_catalog_secrets(*chosen)) {
        // A given answer is stored even if the key already exists. Without one, a required key
        // must be stored already, while an optional one is passed over.
        if (auto answer = core::mcp_catalog_answer(request.answers, secret.var)) {
            if (auto stored_now = mcp_key_store(secret.var, *answer, std::nullopt); !stored_now)
                return stored_now;
        } else if (secret.required && !stored(secret.var)) {
            return core::fail(core::mcp_catalog_secret_needed_text(secret.label));
        }
    }

    // The scope in the request wins over the catalogue's own. Any scope but User needs a project.
    const core::McpScope scope = request.scope.value_or(core::mcp_catalog_scope(*chosen));
    if (scope != core::McpScope::User && !request.project)
        return core::fail(std::string(core::scope_name(scope)) + " scope needs a project open, and none is.");
    const auto name_member = chosen->find("name");
    // A missing or non-string name falls back to the id: {"id": "x", "name": 5} is installed as
    // "x".
    const std::string name = name_member != chosen->end() && name_member->is_string() ? name_member->get<std::string>()
                                                                                      : request.id;
    const core::Json entry = core::mcp_catalog_entry_build(*chosen, request.answers, stored);
    if (auto written = scope_server_write(scope, request.project, name, entry); !written)
        return written;
    // Comes after the write, so a failed write leaves the parked entry in place. If this step
    // fails, the install reports an error although the server entry is already written.
    return parked_remove(scope, request.project, name);
}

}  // namespace

std::filesystem::path catalog_user_path() { return platform::app_data_dir() / "mcp-catalog.json"; }

// The user's file wins over the bundled one, and the built-in catalogue is the last resort. The
// choice rests on reading valid UTF-8 alone: once a copy's text is read, its result is returned
// and later sources are not tried.
core::McpCatalog mcp_catalog_load(const std::filesystem::path& resources) {
    const std::filesystem::path user = catalog_user_path();
    if (auto text = copy_read(user))
        return core::mcp_catalog_from_copy("user", user.string(), *text);
    const std::filesystem::path bundled = resources / "mcp" / "catalog.json";
    if (auto text = copy_read(bundled))
        return core::mcp_catalog_from_copy("bundled", bundled.string(), *text);
    return core::mcp_catalog_builtin();
}

core::Json mcp_catalog_list(const std::optional<std::string>& project, const std::filesystem::path& resources) {
    const core::McpCatalog catalog = mcp_catalog_load(resources);
    const core::Json panel = mcp_panel(project);
    return core::mcp_catalog_list_of(
        catalog, panel, [&project](const std::string& var) { return mcp_key_stored(var, project); },
        mcp_secrets_available());
}

core::Json mcp_catalog_install(const core::Json& payload, const std::filesystem::path& resources) {
    const core::Result<void> done = install_run(payload, resources);
    // Read after the install, so it also shows what a failed one left behind. The project is taken
    // from the payload again because install_run may have failed before it had a request.
    const core::Json panel = mcp_panel(core::mcp_catalog_request_project(payload));
    if (!done)
        return core::integration_result(core::fail(done.error()), panel);
    return core::integration_result(panel, panel);
}

}  // namespace corvanta::host

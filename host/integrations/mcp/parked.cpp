/*
 * Keeps the list of switched-off servers and moves a server between that list and its scope's
 * file. Every operation reads the list from disk, changes a copy in memory and replaces the whole
 * file through one save step. A record is identified by scope, project and name together. A switch
 * writes the destination before it removes the source, so a failure between the two leaves the
 * server in both places, not in neither.
 */
#include "host/integrations/mcp/parked.hpp"

#include "core/integrations/mcp_save.hpp"
#include "host/integrations/mcp/scopes.hpp"
#include "host/log/log.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/files/rename.hpp"

namespace corvanta::host {

namespace {

using core::McpScope;
using core::ParkedServer;

constexpr std::string_view k_target = "corvanta_host::integrations::mcp::parked";

// A file that is missing and one that cannot be read both reach the parser as no text at all.
core::ParkedList parked_read() {
    const platform::OwnFileRead read = platform::read_own_file(parked_path());
    if (read.found == platform::OwnFileRead::Found::Bytes)
        return core::parked_parse(read.bytes);
    return core::parked_parse(std::nullopt);
}

}  // namespace

std::filesystem::path parked_path() { return platform::app_data_dir() / "mcp-disabled.json"; }

std::vector<ParkedServer> parked_load() { return parked_read().servers; }

core::Result<void> parked_save(const std::vector<ParkedServer>& servers) {
    const std::string text = CORVANTA_TRY(core::parked_text(servers));
    const std::filesystem::path path = parked_path();
    (void)platform::create_private_dirs(path.parent_path());
    // The file is read again because parked_load hands its callers only the servers and drops the
    // damaged mark. If the move aside fails, nothing is written.
    if (parked_read().damaged) {
        // Whatever the user or another build left there may still matter to them.
        auto aside = platform::move_aside(path, "unreadable");
        if (!aside)
            return core::fail("could not save the disabled list: " + aside.error());
        log_warn(k_target, "the disabled list could not be read; it was kept as {}", aside->filename().string());
    }
    if (auto written = platform::write_atomic(path, text); !written)
        return core::fail("could not save the disabled list: " + written.error());
    return {};
}

std::optional<ParkedServer> parked_find(McpScope scope, const std::optional<std::string>& project, const std::string& name) {
    // The list is this call's own copy, so the match can be moved out of it.
    for (auto& server : parked_load())
        if (core::parked_is(server, scope, project, name))
            return std::move(server);
    return std::nullopt;
}

core::Result<void> parked_remove(McpScope scope, const std::optional<std::string>& project, const std::string& name) {
    std::vector<ParkedServer> servers = parked_load();
    const auto before = servers.size();
    std::erase_if(servers, [&](const ParkedServer& server) { return core::parked_is(server, scope, project, name); });
    // An unchanged count means there was no such record. That is a success without a write, which
    // mcp_server_delete relies on for servers that were never parked.
    if (servers.size() == before)
        return {};
    return parked_save(servers);
}

core::Result<void> parked_put(McpScope scope, const std::optional<std::string>& project, const std::string& name,
                              const core::Json& entry) {
    std::vector<ParkedServer> servers = parked_load();
    // Dropping the old record first keeps one per identity: putting "a" twice leaves a single "a"
    // with the later entry, at the end of the list.
    std::erase_if(servers, [&](const ParkedServer& server) { return core::parked_is(server, scope, project, name); });
    servers.push_back({name, scope, project, entry});
    return parked_save(servers);
}

core::Result<void> mcp_server_switch(const std::string& scope_text, const std::optional<std::string>& project_arg,
                                     const std::string& name, bool on) {
    const auto project = core::mcp_project_arg(project_arg);
    const McpScope scope = CORVANTA_TRY(core::scope_parse(scope_text));
    if (on) {
        const auto parked = parked_find(scope, project, name);
        // Switching on a server that is not parked succeeds and changes nothing.
        if (!parked)
            return {};
        if (auto written = scope_server_write(scope, project, name, parked->entry); !written)
            return written;
        return parked_remove(scope, project, name);
    }
    // Parking needs the entry from the scope's file, so a file that cannot be read ends the switch
    // with its error.
    const auto servers = CORVANTA_TRY(scope_servers_read(scope, project));
    for (const auto& server : servers) {
        if (server.name != name)
            continue;
        // Once it leaves the scope's file, this record is what a later switch-on restores the
        // entry from, so it must be saved first.
        if (auto put = parked_put(scope, project, name, server.entry); !put)
            return put;
        return scope_server_remove(scope, project, name);
    }
    // A name the scope does not hold is also a success, with nothing to park.
    return {};
}

}  // namespace corvanta::host

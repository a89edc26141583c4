/*
 * Runs one server check from request to JSON answer. The scope and project are settled first, then
 * the entry is looked up on the blocking pool, and its kind decides between the HTTP probe and the
 * started process. An unconfirmed project-scope entry is turned back after the lookup, before
 * either probe begins. Failures on the way become answers too. The clock starts after the lookup,
 * so the reported time leaves out those disk reads.
 */
#include "host/integrations/mcp/probe.hpp"

#include "core/base/utf8.hpp"
#include "core/integrations/mcp_scope.hpp"
#include "host/integrations/mcp/keys.hpp"
#include "host/integrations/mcp/parked.hpp"
#include "host/integrations/mcp/scopes.hpp"

namespace corvanta::host {

namespace {

struct FoundEntry {
    std::optional<core::Json> entry;
    core::McpKeyMap keys;
};

// The scope's own entry wins over a parked one; a scope file that cannot be read counts as empty.
FoundEntry entry_find(core::McpScope scope, const std::optional<std::string>& project, const std::string& name) {
    FoundEntry found;
    if (auto servers = scope_servers_read(scope, project))
        for (const auto& server : servers.value())
            if (server.name == name) {
                found.entry = server.entry;
                break;
            }
    // The parked list is read only when the scope gave no match, which lets a switched-off server
    // be checked as well.
    if (!found.entry)
        if (auto parked = parked_find(scope, project, name))
            found.entry = parked->entry;
    // Without an entry there is nothing to expand, so the key store is not unsealed.
    if (found.entry)
        for (auto& [variable, value] : mcp_keys_env(project))
            found.keys.emplace(std::move(variable), std::move(value));
    return found;
}

}  // namespace

std::uint64_t probe_elapsed_ms(ProbeClock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ProbeClock::now() - start);
    // Whole milliseconds, rounded down: 1.9 ms gives 1. A negative span becomes 0, since -1 cast
    // to unsigned would read as 18446744073709551615.
    return elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
}

boost::asio::awaitable<core::Json> mcp_probe(ProbeRequest request, BlockingRun blocking) {
    std::optional<std::string> project;
    // A project of blanks counts as none. The trimmed view points into the request, so it is
    // copied into a string of its own.
    if (request.project)
        if (const std::string_view trimmed = core::unicode_trim(*request.project); !trimmed.empty())
            project = std::string(trimmed);
    const auto scope = core::scope_parse(request.scope);
    if (!scope)
        co_return core::probe_early_answer("\"" + request.scope + "\" is not a scope Claude Code has.");
    const int limit = core::probe_time_limit(request.timeout_s);

    // The lambda holds copies of the scope, project and name, so the work on the pool does not
    // reach back into this coroutine's variables.
    auto finding = blocking_await<FoundEntry>(
        blocking, [scope = scope.value(), project, name = request.name] { return core::Result<FoundEntry>(entry_find(scope, project, name)); });
    auto found = co_await std::move(finding);
    // A lookup that failed to run and one that found nothing get the same answer.
    if (!found || !found->entry)
        co_return core::probe_early_answer(core::probe_not_found_text(request.name, core::scope_name(scope.value())));
    const std::string_view scope_text = core::scope_name(scope.value());

    const ProbeClock::time_point start = ProbeClock::now();
    // What a repository's shared file asks to run (or where it posts our keys) is the repository's
    // choice, not the user's, until the user says so.
    if (scope.value() == core::McpScope::Project && !request.approved) {
        const std::string file = project ? project_mcp_path(*project).string() : std::string(".mcp.json");
        core::ProbeOutcome refused = core::probe_failed(core::probe_unconfirmed_text(file));
        refused.elapsed_ms = probe_elapsed_ms(start);
        co_return core::probe_result_json(refused, request.name, scope_text);
    }

    // The entry and keys are moved on to the probe, so found must not be read for them after this.
    core::Json entry = std::move(*found->entry);
    const core::ProbeChoice choice = core::probe_kind(entry);
    core::ProbeOutcome outcome;
    if (choice.kind == core::ProbeKind::Http) {
        auto probing = mcp_probe_http(std::move(entry), std::move(found->keys), limit, start, blocking);
        outcome = co_await std::move(probing);
    } else if (choice.kind == core::ProbeKind::Stdio) {
        auto probing = mcp_probe_stdio(std::move(entry), std::move(found->keys), limit, project, start, blocking);
        outcome = co_await std::move(probing);
    } else {
        // An entry of neither kind is not tried; the answer names the type it gave.
        outcome = core::probe_failed(core::probe_unknown_type_text(choice.type));
        outcome.elapsed_ms = probe_elapsed_ms(start);
    }
    co_return core::probe_result_json(outcome, request.name, scope_text);
}

}  // namespace corvanta::host

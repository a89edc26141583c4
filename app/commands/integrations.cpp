/*
 * Turns router calls into calls to the host's MCP functions. A handler first reads its arguments
 * from the call, then takes the one lock shared by the blocking commands, and only then touches
 * the host side. Commands that change a server or a key finish in `panel_answer`, so the page gets
 * the new panel along with the outcome; the catalogue and own-entry commands return the host's
 * answer as it is. The health check is a coroutine that stays outside the lock.
 * `integration_commands_add` ties the handlers to their names and has to be given an application
 * that outlives the router.
 */
#include "app/commands/integrations.hpp"

#include <mutex>

#include "app/startup.hpp"
#include "core/integrations/mcp_save.hpp"
#include "core/router/command_args.hpp"
#include "core/servers/integration_result.hpp"
#include "host/integrations/mcp/catalog.hpp"
#include "host/integrations/mcp/codex.hpp"
#include "host/integrations/mcp/keys.hpp"
#include "host/integrations/mcp/own.hpp"
#include "host/integrations/mcp/panel.hpp"
#include "host/integrations/mcp/parked.hpp"
#include "host/integrations/mcp/probe.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

// Each command reads, changes and writes several files (a scope, the parked list, the key store)
// in one go; two of them interleaving could park a server twice or lose one.
std::mutex& manager_lock() {
    // A function-local static is built on first use, and C++ makes that safe between threads. The
    // mutex is not recursive: a handler that holds it must not call another handler that takes it,
    // or it would wait for itself.
    static std::mutex lock;
    return lock;
}

// The answer of a changing command: the panel as it stands after the change.
Json panel_answer(const Result<void>& outcome, const std::optional<std::string>& project) {
    // The caller must still hold the manager's lock here, or another command could change the
    // files between the change and this read. The change has already run, since its outcome is an
    // argument, so the panel shows its effect; after a failure the panel is read too and goes out
    // beside the error.
    const Json panel = host::mcp_panel(project);
    if (!outcome)
        return core::integration_result(core::fail(outcome.error()), panel);
    return core::integration_result(panel, panel);
}

Result<Json> mcp_servers(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const auto project = core::mcp_project_arg(CORVANTA_TRY(args.optional_string("project")));
    // Taken after the arguments are read, so a malformed call fails without waiting for a running
    // command.
    std::lock_guard hold(manager_lock());
    return host::mcp_panel(project);
}

Result<Json> mcp_server_save(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const Json payload = CORVANTA_TRY(args.required_any("payload"));
    std::lock_guard hold(manager_lock());
    // The project comes back with the outcome because it sits inside the payload, which this
    // handler does not unpack; the panel is then read for that same project.
    const host::McpSaveDone done = host::mcp_server_save_run(payload);
    return panel_answer(done.outcome, done.project);
}

Result<Json> mcp_server_remove(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const std::string scope_text = CORVANTA_TRY(args.required_string("scope"));
    const auto project = core::mcp_project_arg(CORVANTA_TRY(args.optional_string("project")));
    const std::string name = CORVANTA_TRY(args.required_string("name"));
    std::lock_guard hold(manager_lock());
    // The scope text is parsed under the lock, not with the other arguments, because an unknown
    // scope is also answered with the panel, and reading the panel needs the lock.
    const auto scope = core::scope_parse(scope_text);
    if (!scope)
        return panel_answer(core::fail(scope.error()), project);
    return panel_answer(host::mcp_server_delete(scope.value(), project, name), project);
}

Result<Json> mcp_server_enable(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const std::string scope = CORVANTA_TRY(args.required_string("scope"));
    const auto project = CORVANTA_TRY(args.optional_string("project"));
    const std::string name = CORVANTA_TRY(args.required_string("name"));
    const bool on = CORVANTA_TRY(args.required_bool("on"));
    std::lock_guard hold(manager_lock());
    // The switch gets the scope and the project just as the page sent them, while the panel is
    // read for the project after `mcp_project_arg`. Keep the two apart: `mcp_server_remove` passes
    // the converted project to both.
    return panel_answer(host::mcp_server_switch(scope, project, name, on), core::mcp_project_arg(project));
}

Result<Json> mcp_key_set(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const std::string variable = CORVANTA_TRY(args.required_string("variable"));
    const auto value = CORVANTA_TRY(args.optional_string("value"));
    const auto project = core::mcp_project_arg(CORVANTA_TRY(args.optional_string("project")));
    // Left out, the flag counts as false. The value beside it stays an optional, so the host can
    // tell a missing value from an empty one.
    const bool project_only = CORVANTA_TRY(args.optional_bool("projectOnly")).value_or(false);
    std::lock_guard hold(manager_lock());
    return panel_answer(host::mcp_key_set_run(variable, value, project, project_only), project);
}

Result<Json> mcp_catalog(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const auto project = core::mcp_project_arg(CORVANTA_TRY(args.optional_string("project")));
    std::lock_guard hold(manager_lock());
    return host::mcp_catalog_list(project, resources_dir());
}

Result<Json> mcp_catalog_install(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const Json payload = CORVANTA_TRY(args.required_any("payload"));
    std::lock_guard hold(manager_lock());
    // Answers with the installer's own result instead of going through `panel_answer`, so a
    // failure here reaches the router as a plain failed result.
    return host::mcp_catalog_install(payload, resources_dir());
}

// A check only reads, and may take minutes, so it never holds the manager's lock.
boost::asio::awaitable<Result<Json>> mcp_check(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    host::ProbeRequest request;
    request.scope = CORVANTA_CO_TRY(args.required_string("scope"));
    request.project = CORVANTA_CO_TRY(args.optional_string("project"));
    request.name = CORVANTA_CO_TRY(args.required_string("name"));
    request.timeout_s = CORVANTA_CO_TRY(args.optional_u64("timeoutS"));
    // A call that does not mention approval is passed on as not approved.
    request.approved = CORVANTA_CO_TRY(args.optional_bool("approved")).value_or(false);
    // Hands the probe a way to run blocking work without making it know the application. The
    // pointer is taken out of its owner and does not keep the runtime alive, so the runtime must
    // outlast the probe.
    host::BlockingRun blocking = [runtime = app.runtime.get()](std::function<void()> work) {
        runtime->spawn_blocking(std::move(work));
    };
    auto probing = host::mcp_probe(std::move(request), std::move(blocking));
    co_return co_await std::move(probing);
}

}  // namespace

void integration_commands_add(Router& router, Application& app) {
    // The own-entry commands take no arguments; each reads and writes one agent's file.
    const auto own = [&router](std::string_view name, core::Json (*run)()) {
        // `run` is captured by value because the stored handler is called long after `own` and its
        // parameters are gone. The return type is spelled out so that the plain Json from `run`
        // becomes the Result the router expects.
        router.add(name, [run](const CommandCall&) -> Result<Json> {
            std::lock_guard hold(manager_lock());
            return run();
        });
    };
    own("mcp_status", host::mcp_own_status);
    own("mcp_install", host::mcp_install);
    own("mcp_uninstall", host::mcp_uninstall);
    own("codex_status", host::codex_own_status);
    own("codex_install", host::codex_install);
    own("codex_uninstall", host::codex_uninstall);
    router.add("mcp_servers", mcp_servers);
    router.add("mcp_server_save", mcp_server_save);
    router.add("mcp_server_remove", mcp_server_remove);
    router.add("mcp_server_enable", mcp_server_enable);
    router.add("mcp_key_set", mcp_key_set);
    router.add("mcp_catalog", mcp_catalog);
    router.add("mcp_catalog_install", mcp_catalog_install);
    router.add_async("mcp_check", [&app](const CommandCall& call) { return mcp_check(app, call); });
}

}  // namespace corvanta::app

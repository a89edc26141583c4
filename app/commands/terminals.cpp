// The term_* commands and shell_candidates.
#include "app/commands/terminals.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "app/commands/settings.hpp"
#include "app/term_sink.hpp"
#include "core/base/utf8.hpp"
#include "core/hooks/hook_report.hpp"
#include "core/integrations/mcp_keys.hpp"
#include "core/router/command_args.hpp"
#include "core/terminals/accounts.hpp"
#include "host/hooks/hook_state.hpp"
#include "host/hooks/hook_token.hpp"
#include "host/integrations/mcp/keys.hpp"
#include "host/terminals/session.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

}  // namespace

// Starts a session and answers with its id, real folder and account views. Nothing is started
// until every argument has been read, so a wrongly typed one rejects without leaving a session
// behind.
Result<Json> term_create(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto project_path = CORVANTA_TRY(args.optional_string("projectPath"));
    auto project_root = CORVANTA_TRY(args.optional_string("projectRoot"));
    auto cols = CORVANTA_TRY(args.optional_u16("cols"));
    auto rows = CORVANTA_TRY(args.optional_u16("rows"));
    auto account = CORVANTA_TRY(args.optional_string("account"));

    // One snapshot for all account work, so both tools see the same settings.
    auto accounts = core::agent_accounts(app.state->settings->snapshot(), project_root, project_path, account);

    host::TermSpawn spawn;
    // With no project path the folder stays empty here. The answer later carries the folder that
    // the spawn reports, which is why the page should read `cwd` from it and not assume its own
    // request.
    spawn.cwd = project_path.value_or("");
    spawn.shell = term_shell_setting(*app.state->settings);
    // `assign` replaces the whole list, so the account variables must go in before the stored keys
    // are appended; the other way round would drop the keys.
    spawn.env.assign(accounts.env.begin(), accounts.env.end());
    // The agents' files name stored keys only as "${NAME}"; the agent finds the values here.
    for (auto& pair : host::mcp_keys_env(core::mcp_key_project(project_root, project_path)))
        spawn.env.push_back(std::move(pair));
    // The window that opens the session is named as its owner. term_ack compares its caller with
    // the session's owner, and the view requests are sent to that window.
    spawn.owner = call.window;
    spawn.tile_var = "CORVANTA_TILE";
    // Each tile gets a token of its own, so that its agent can speak only for its own tile.
    if (auto hooks = app.state->hooks.get()) {
        // The session id does not exist yet, so the spawn gets a function to call with it instead
        // of a finished variable. The token is copied into the function, which therefore does not
        // depend on `hooks` after this block. Without a hook endpoint the function stays unset.
        spawn.id_env = [token = hooks->state->token](const std::string& id) {
            return std::vector<std::pair<std::string, std::string>>{
                {"CORVANTA_HOOK_TOKEN", host::hook_tile_token(token, id)}};
        };
    }
    // The two defaults apply separately: a call with 120 columns and no rows asks for 120 by 24.
    spawn.cols = cols.value_or(80);
    spawn.rows = rows.value_or(24);

    auto spawned = host::pty_spawn(app.state->terminals, term_sink_make(app), spawn);
    if (!spawned)
        return core::fail(spawned.error());
    // The account variables were copied into the spawn above, so the views can be moved out of
    // `accounts` here.
    Json answer = Json::object();
    answer["id"] = spawned->id;
    answer["backend"] = "pty";
    // JSON text must be UTF-8, which a folder name on disk need not be, so the path is converted
    // before it goes into the answer.
    answer["cwd"] = core::utf8_lossy(spawned->cwd);
    answer["accounts"] = std::move(accounts.views);
    return answer;
}

namespace {

// Gives the calling window an existing session: its earlier output, its size and whether it has
// ended. An unknown id is answered with null and not with an error, so the page can tell a
// vanished session from a bad call.
Result<Json> term_attach(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_TRY(args.required_string("id"));
    auto cols = CORVANTA_TRY(args.optional_u16("cols"));
    auto rows = CORVANTA_TRY(args.optional_u16("rows"));
    auto session = host::term_session_find(app.state->terminals, id);
    if (!session)
        return Json(nullptr);
    // The attach comes before the resize, so `cols` and `rows` in the answer are the size the
    // attach found. For a session of 80 by 24 attached with 120 by 40, the answer says 80 by 24
    // and the resize follows it.
    host::TermAttach attached = host::term_session_attach(*session, call.window);
    // A size with one side missing is ignored, since there is nothing sensible to pair it with.
    if (cols && rows)
        host::term_session_resize(*session, *cols, *rows);
    Json answer = Json::object();
    answer["id"] = id;
    answer["backend"] = "pty";
    answer["projectPath"] = core::utf8_lossy(session->project_path);
    answer["backlog"] = std::move(attached.backlog);
    answer["exited"] = attached.exited;
    // Null stands for "no exit code", which keeps it apart from an exit code of 0.
    answer["exitCode"] = attached.exit_code ? Json(*attached.exit_code) : Json(nullptr);
    answer["cols"] = attached.cols;
    answer["rows"] = attached.rows;
    return answer;
}

Result<Json> term_input(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_TRY(args.required_string("id"));
    auto data = CORVANTA_TRY(args.required_string("data"));
    // Input that a stuck terminal cannot take is refused with a text naming the tile.
    if (auto written = host::term_session_write(app.state->terminals, id, data); !written)
        return core::fail(written.error());
    return Json(nullptr);
}

// Writes one text to several sessions through a single host call, so a failure comes back as one
// error for the whole group.
Result<Json> term_broadcast(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto ids = CORVANTA_TRY(args.required_array("ids"));
    // The whole list is checked before anything is written. With a number in third place the call
    // is refused and the first two terminals receive nothing.
    for (const auto& id : ids) {
        if (!id.is_string())
            return core::fail(core::args_rejection("ids", call.name,
                                                   core::json_unexpected(id) + ", expected a string"));
    }
    auto data = CORVANTA_TRY(args.required_string("data"));
    // The conversion throws on a value that is not a string, so this loop relies on the check
    // above having passed.
    std::vector<std::string> names;
    for (const auto& id : ids)
        names.push_back(id.get<std::string>());
    if (auto written = host::term_sessions_write(app.state->terminals, names, data); !written)
        return core::fail(written.error());
    return Json(nullptr);
}

// The view drew this many characters of the session's output; only the owner's count is taken,
// so a window that let go of the session cannot free output meant for the one that draws it now.
Result<Json> term_ack(Application& app, const CommandCall& call) {
    // A session that has ended, or one now owned by another window, still gets a null answer: a
    // late count is normal and no reason for an error in the page.
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_TRY(args.required_string("id"));
    auto count = CORVANTA_TRY(args.required_u64("count"));
    if (auto session = host::term_session_find(app.state->terminals, id)) {
        if (host::term_session_owner(app.state->terminals, id) == call.window)
            host::term_session_ack(*session, count);
    }
    return Json(nullptr);
}

// Both sides must be present and above zero. A call with 0 columns and 24 rows, for example,
// leaves the session at its present size and answers null like a successful one.
Result<Json> term_resize(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_TRY(args.required_string("id"));
    auto cols = CORVANTA_TRY(args.optional_u16("cols"));
    auto rows = CORVANTA_TRY(args.optional_u16("rows"));
    if (cols && rows && *cols != 0 && *rows != 0) {
        if (auto session = host::term_session_find(app.state->terminals, id))
            host::term_session_resize(*session, *cols, *rows);
    }
    return Json(nullptr);
}

// The host's own result is the answer, unlike the neighbouring handlers, which answer null when
// they succeed.
Result<Json> term_kill(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_TRY(args.required_string("id"));
    return Json(host::term_session_end(app.state->terminals, id));
}

}  // namespace

// Joins two sources by session id: the terminals' activity list, which decides which sessions
// appear, and the hook statuses, which add to them. A status whose session is not in the list is
// left out.
Result<Json> term_activity(Application& app) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // The list is taken before the status lock, so the two are never read under one lock. A status
    // can be slightly newer than the activity beside it.
    const auto activity = host::term_session_activity(app.state->terminals);
    // The statuses are copied under their lock and shaped after it is let go.
    std::map<std::string, core::HookStatus> statuses;
    // Without a hook endpoint the map stays empty and the sessions are answered without a status.
    if (auto hooks = app.state->hooks.get()) {
        std::lock_guard guard(hooks->state->statuses_lock);
        for (const auto& [id, last, exited] : activity)
            if (auto found = hooks->state->statuses.find(id); found != hooks->state->statuses.end())
                statuses.emplace(id, found->second);
    }
    // From here on the code works on its own copies, so building the JSON does not hold up whoever
    // needs the status lock.
    Json sessions = Json::object();
    for (const auto& [id, last, exited] : activity) {
        Json session{{"lastData", last}, {"exited", exited}};
        // The `claude` key is left out when there is no status, so the page must test for its
        // presence and not for null.
        if (auto found = statuses.find(id); found != statuses.end())
            session["claude"] = core::hook_status_json(found->second);
        sessions[id] = std::move(session);
    }
    // A system clock set before 1970 gives a negative count of milliseconds; the page gets 0 in
    // that case.
    return Json{{"now", now < 0 ? 0 : now}, {"sessions", std::move(sessions)}};
}

namespace {

// Lists the shells that can be found on this machine, the user's own from SHELL first, and names
// the default shell as the fallback.
Result<Json> shell_candidates() {
    std::vector<std::string> names;
    if (const char* shell = std::getenv("SHELL"); shell && *shell) {
        std::string_view path = shell;
        // Keeps what follows the last slash: "/usr/bin/zsh" has it at index 8, so the name starts
        // at 9 and is "zsh". With no slash the search gives npos, and npos + 1 wraps to 0, which
        // keeps a bare "zsh" whole.
        names.emplace_back(path.substr(path.find_last_of('/') + 1));
    }
    // A name already taken from SHELL is not added twice. With SHELL set to fish the order is
    // fish, bash, zsh, sh, pwsh.
    for (const char* name : {"bash", "zsh", "fish", "sh", "pwsh"})
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.emplace_back(name);
    Json candidates = Json::array();
    for (const auto& name : names) {
        // Names that cannot be found are dropped. The lookup goes by name, so the path shown can
        // differ from the one in SHELL.
        if (auto path = platform::executable_find(name))
            candidates.push_back(Json{{"value", name}, {"path", core::utf8_lossy(*path)}});
    }
    return Json{{"candidates", std::move(candidates)}, {"fallback", platform::shell_default()}};
}

}  // namespace

// The handlers hold a reference to the application, so it must outlive the router's use of them.
void terminal_commands_add(Router& router, Application& app) {
    router.add("term_create", [&app](const CommandCall& call) { return term_create(app, call); });
    router.add("term_attach", [&app](const CommandCall& call) { return term_attach(app, call); });
    router.add("term_input", [&app](const CommandCall& call) { return term_input(app, call); });
    router.add("term_broadcast", [&app](const CommandCall& call) { return term_broadcast(app, call); });
    router.add("term_ack", [&app](const CommandCall& call) { return term_ack(app, call); });
    router.add("term_resize", [&app](const CommandCall& call) { return term_resize(app, call); });
    router.add("term_kill", [&app](const CommandCall& call) { return term_kill(app, call); });
    router.add("term_activity", [&app](const CommandCall&) { return term_activity(app); });
    router.add("shell_candidates", [](const CommandCall&) { return shell_candidates(); });
}

}  // namespace corvanta::app

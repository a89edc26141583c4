// The chat_* commands. Writes to an agent are awaited on the runtime, so an agent that does not
// read holds neither the event loop nor a worker; opening and closing block for a moment and run
// on the blocking pool.
#include "app/commands/chat.hpp"

#include <fmt/format.h>

#include "app/chat_sink.hpp"
#include "core/base/utf8.hpp"
#include "core/chat/lines.hpp"
#include "core/chat/permit.hpp"
#include "core/chat/send_images.hpp"
#include "core/integrations/mcp_keys.hpp"
#include "core/router/command_args.hpp"
#include "core/terminals/accounts.hpp"
#include "host/chat/input.hpp"
#include "host/chat/session.hpp"
#include "host/integrations/mcp/keys.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

// Hands back a shared pointer, so a caller that keeps it across an await still has a live session
// object even if another command closes the chat meanwhile.
Result<std::shared_ptr<host::ChatSession>> chat_found(Application& app, const std::string& id) {
    auto session = host::chat_session_find(app.state->chats, id);
    if (!session)
        return core::fail(fmt::format("no chat session {}", id));
    return session;
}

// Takes the session by value: the coroutine's frame then owns a share of it until the write has
// ended, and session->input stays valid while the task is suspended. A failed write becomes the
// command's error, and a finished one answers null.
boost::asio::awaitable<Result<Json>> line_out(std::shared_ptr<host::ChatSession> session, Json line) {
    auto sending = host::chat_line_send(session->input, std::move(line));
    auto written = co_await std::move(sending);
    if (!written)
        co_return core::fail(written.error());
    co_return Json(nullptr);
}

}  // namespace

std::string chat_suggestion_refused_text(std::string_view request_id) {
    return fmt::format("ask {} offered no such permission to always allow", request_id);
}

// Works out the accounts, gathers the environment, starts the agent and answers the new chat's id,
// its working folder and the account views. CORVANTA_TRY leaves at the first argument of the wrong
// kind, before anything is started.
Result<Json> chat_create(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto project_path = CORVANTA_TRY(args.optional_string("projectPath"));
    auto project_root = CORVANTA_TRY(args.optional_string("projectRoot"));
    auto resume = CORVANTA_TRY(args.optional_string("resume"));
    auto model = CORVANTA_TRY(args.optional_string("model"));
    auto permission_mode = CORVANTA_TRY(args.optional_string("permissionMode"));
    auto account = CORVANTA_TRY(args.optional_string("account"));

    auto accounts = core::agent_accounts(app.state->settings->snapshot(), project_root, project_path, account);

    host::ChatSpawn spawn;
    spawn.project_path = project_path.value_or("");
    // Account variables go in first and MCP keys after them. Neither loop looks for a name that is
    // already there, so a repeated name would reach the spawn twice, in this order.
    for (auto& pair : accounts.env)
        spawn.env.emplace_back(pair.first, pair.second);
    for (auto& pair : host::mcp_keys_env(core::mcp_key_project(project_root, project_path)))
        spawn.env.push_back(std::move(pair));
    // The chat belongs to the window that sent the command.
    spawn.owner = call.window;
    spawn.resume = std::move(resume);
    spawn.model = std::move(model);
    spawn.permission_mode = std::move(permission_mode);

    auto started = host::chat_session_start(app.state->chats, chat_sink_make(app), std::move(spawn),
                                            app.runtime->io().get_executor());
    if (!started)
        return core::fail(started.error());
    Json answer = Json::object();
    answer["id"] = started->id;
    // The folder is a path and may hold bytes that are not UTF-8, which JSON text cannot carry, so
    // it is converted with loss.
    answer["cwd"] = core::utf8_lossy(started->cwd);
    answer["accounts"] = std::move(accounts.views);
    return answer;
}

// Both references are kept in the coroutine's frame, so `app` and `call` must stay alive until the
// awaitable has run, not just until this function returns. The same holds for the two coroutines
// below.
boost::asio::awaitable<Result<Json>> chat_send(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_CO_TRY(args.required_string("id"));
    auto text = CORVANTA_CO_TRY(args.required_string("text"));
    auto images_arg = CORVANTA_CO_TRY(args.optional_array("images"));
    // Bad images are refused before the chat is looked up.
    auto images = CORVANTA_CO_TRY(core::chat_images_read(images_arg));
    auto session = CORVANTA_CO_TRY(chat_found(app, id));
    auto sending = line_out(std::move(session), core::chat_user_turn(std::move(images), std::move(text)));
    co_return co_await std::move(sending);
}

boost::asio::awaitable<Result<Json>> chat_interrupt(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_CO_TRY(args.required_string("id"));
    auto session = CORVANTA_CO_TRY(chat_found(app, id));
    // fetch_add gives the value before the addition, hence the + 1: a counter at 4 becomes 5 and
    // this request is number 5. The step is atomic, so two interrupts at once get different
    // numbers. It must come before the next line, which moves the session away.
    const std::uint64_t n = session->interrupt_counter.fetch_add(1) + 1;
    auto sending = line_out(std::move(session), core::chat_interrupt_request(n));
    co_return co_await std::move(sending);
}

// No ask is answered that the agent is not waiting on, and "always" carries only a permission the
// agent itself offered for that ask: a page cannot widen what the agent asked for.
boost::asio::awaitable<Result<Json>> chat_permit(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_CO_TRY(args.required_string("id"));
    auto request_id = CORVANTA_CO_TRY(args.required_string("requestId"));
    auto decision_text = CORVANTA_CO_TRY(args.required_string("decision"));
    auto suggestion = CORVANTA_CO_TRY(args.optional_any("suggestion"));
    auto message = CORVANTA_CO_TRY(args.optional_string("message"));
    // An unknown decision word is refused here, before the chat is looked up and before any ask is
    // touched.
    auto decision = CORVANTA_CO_TRY(core::permit_decision_parse(decision_text));
    auto session = CORVANTA_CO_TRY(chat_found(app, id));

    Json answer;
    {
        // One lock spans the search, the check and the erase, so two answers to the same ask
        // cannot both find it. The block ends before the co_await below: a mutex held over a
        // suspension would stall other users of the state and might be released on another thread.
        // The early co_returns release it too.
        std::lock_guard guard(session->state_lock);
        auto& asks = session->state.pending_asks;
        auto found = asks.find(request_id);
        if (found == asks.end())
            co_return core::fail(core::chat_no_pending_ask_text(request_id));
        const Json* offered = nullptr;
        if (decision == core::PermitDecision::Always) {
            // "Always" without a suggestion counts as one that was not offered and is refused, and
            // the ask stays pending for another answer. For the other decisions `offered` stays
            // null, so a suggestion sent along with them has no effect.
            offered = suggestion ? core::permission_choice_offered(found->second.choices, *suggestion) : nullptr;
            if (offered == nullptr)
                co_return core::fail(chat_suggestion_refused_text(request_id));
        }
        // The answer has to be complete before the erase, which destroys the entry that `found`
        // refers to. The input can be moved out because the entry goes away on the next line.
        answer = core::chat_permit_answer(decision, std::move(found->second.input), offered, message);
        // The ask is gone before the line is written, so a second answer to the same request id
        // gets the "no pending ask" error.
        asks.erase(found);
    }
    auto sending = line_out(std::move(session), core::chat_control_response(request_id, std::move(answer)));
    co_return co_await std::move(sending);
}

// Does not go through chat_found, so unlike the other commands it raises no error of its own for
// an id that names no chat.
Result<Json> chat_close(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_TRY(args.required_string("id"));
    host::chat_session_close(app.state->chats, id);
    return Json(nullptr);
}

// The handlers keep `app` by reference, so it must outlive the router. Commands that wait on the
// agent's input use add_async; the two that block use add.
void chat_commands_add(Router& router, Application& app) {
    router.add("chat_create", [&app](const CommandCall& call) { return chat_create(app, call); });
    router.add_async("chat_send", [&app](const CommandCall& call) { return chat_send(app, call); });
    router.add_async("chat_interrupt", [&app](const CommandCall& call) { return chat_interrupt(app, call); });
    router.add_async("chat_permit", [&app](const CommandCall& call) { return chat_permit(app, call); });
    router.add("chat_close", [&app](const CommandCall& call) { return chat_close(app, call); });
}

}  // namespace corvanta::app

// Tile view requests: instructions and questions to the window that draws a session.
#include "app/commands/view.hpp"

#include <chrono>

#include "core/router/command_args.hpp"
#include "host/base/answer_wait.hpp"
#include "host/base/callback_await.hpp"
#include "host/terminals/session.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

// Counted from the moment the question has been sent, so time spent on sending is not taken from
// the window's share.
constexpr auto k_answer_limit = std::chrono::seconds(5);

// A one-way instruction: it answers null whether or not a window draws the session, so the caller
// learns nothing about its effect.
Result<Json> view_cmd(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_TRY(args.required_string("id"));
    auto cmd = CORVANTA_TRY(args.required_string("cmd"));
    auto text = CORVANTA_TRY(args.optional_string("text"));
    if (auto owner = host::term_session_owner(app.state->terminals, id)) {
        app.events.emit_to_window(*owner, "view:cmd",
                                  Json{{"id", id}, {"cmd", cmd}, {"text", text ? Json(*text) : Json()}});
    }
    return Json(nullptr);
}

// The second half of view_ask: the window returns the `rid` it was sent, and the data goes to the
// request waiting under that number. A payload without a usable `rid` is ignored with a null
// answer.
Result<Json> view_answer(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto payload = CORVANTA_TRY(args.required_any("payload"));
    if (payload.is_object() && payload.contains("rid")) {
        const Json& rid = payload["rid"];
        // JSON can hold a non-negative integer as signed or unsigned, and both are accepted. A
        // value of -1 must be kept out, since as an unsigned 64-bit number it would become
        // 18446744073709551615; 3.5 is no integer and is skipped too.
        if (rid.is_number_unsigned() || (rid.is_number_integer() && rid.get<std::int64_t>() >= 0)) {
            // Missing data becomes null, so the waiting question still ends at once instead of
            // running into its time limit.
            Json data = payload.contains("data") ? payload["data"] : Json();
            app.state->view_requests.resolve(rid.get<std::uint64_t>(), std::move(data));
        }
    }
    return Json(nullptr);
}

}  // namespace

// Any number may wait at once: each waits on a timer and its answer slot, holding no thread.
boost::asio::awaitable<Result<Json>> view_ask(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_CO_TRY(args.required_string("id"));
    auto cmd = CORVANTA_CO_TRY(args.required_string("cmd"));
    auto question = CORVANTA_CO_TRY(args.optional_any("args"));
    auto owner = host::term_session_owner(app.state->terminals, id);
    if (!owner)
        co_return Json(nullptr);
    // The request is opened before the question goes out: the payload needs its number, and a
    // quick answer must find its slot already there.
    auto request = app.state->view_requests.open();
    const Json payload{{"rid", request.id}, {"id", id}, {"cmd", cmd}, {"args", question ? *question : Json()}};
    // The references to `owner` and `payload` stay valid because both live in the coroutine's
    // frame while it is suspended on the send.
    auto send = [&app, &owner, &payload](std::function<void(bool)> done) {
        app.events.emit_to_window_then(*owner, "view:ask", payload, std::move(done));
    };
    auto sending = host::callback_await<bool>(std::move(send));
    const bool sent = co_await std::move(sending);
    // No answer can be expected after a failed send, so the request is withdrawn here; otherwise
    // it would stay open with nobody waiting on it.
    if (!sent) {
        app.state->view_requests.cancel(request.id);
        co_return Json(nullptr);
    }
    // The wait takes its own copy of the slot and ends with an empty optional when the time runs
    // out.
    auto wait = [&app, slot = request.slot](std::function<void(std::optional<Json>)> done) {
        host::answer_wait(app.runtime->io(), slot, k_answer_limit, std::move(done));
    };
    auto waiting = host::callback_await<std::optional<Json>>(std::move(wait));
    auto answer = co_await std::move(waiting);
    // An empty optional means the time limit, and the open request has to be withdrawn. A window
    // that answers null gives a filled optional instead, yet the caller sees null in both cases.
    if (!answer) {
        app.state->view_requests.cancel(request.id);
        co_return Json(nullptr);
    }
    co_return *answer;
}

// view_ask is registered as asynchronous because it suspends for the send and the answer; the
// other two finish within the call.
void view_commands_add(Router& router, Application& app) {
    router.add("view_cmd", [&app](const CommandCall& call) { return view_cmd(app, call); });
    router.add_async("view_ask", [&app](const CommandCall& call) { return view_ask(app, call); });
    router.add("view_answer", [&app](const CommandCall& call) { return view_answer(app, call); });
}

}  // namespace corvanta::app

// Tile view requests: instructions and questions to the window that draws a session.
#include "app/commands/view.hpp"

#include <chrono>

#include "core/router/command_args.hpp"
#include "host/terminals/session.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

constexpr auto k_answer_limit = std::chrono::seconds(5);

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

Result<Json> view_ask(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_TRY(args.required_string("id"));
    auto cmd = CORVANTA_TRY(args.required_string("cmd"));
    auto question = CORVANTA_TRY(args.optional_any("args"));
    auto owner = host::term_session_owner(app.state->terminals, id);
    if (!owner)
        return Json(nullptr);
    auto request = app.state->view_requests.open();
    app.events.emit_to_window(*owner, "view:ask",
                              Json{{"rid", request.id}, {"id", id}, {"cmd", cmd},
                                   {"args", question ? *question : Json()}});
    auto answer = request.slot->wait_for(k_answer_limit);
    if (!answer) {
        app.state->view_requests.cancel(request.id);
        return Json(nullptr);
    }
    return *answer;
}

Result<Json> view_answer(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto payload = CORVANTA_TRY(args.required_any("payload"));
    if (payload.is_object() && payload.contains("rid")) {
        const Json& rid = payload["rid"];
        if (rid.is_number_unsigned() || (rid.is_number_integer() && rid.get<std::int64_t>() >= 0)) {
            Json data = payload.contains("data") ? payload["data"] : Json();
            app.state->view_requests.resolve(rid.get<std::uint64_t>(), std::move(data));
        }
    }
    return Json(nullptr);
}

}  // namespace

void view_commands_add(Router& router, Application& app) {
    router.add("view_cmd", [&app](const CommandCall& call) { return view_cmd(app, call); });
    router.add("view_ask", [&app](const CommandCall& call) { return view_ask(app, call); });
    router.add("view_answer", [&app](const CommandCall& call) { return view_answer(app, call); });
}

}  // namespace corvanta::app

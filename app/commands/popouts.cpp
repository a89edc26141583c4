// Commands about an open popout. Those that close or move a window act only on a registered popout:
// a page must never close or move the dashboard, or another tool window, by naming it.
#include "app/commands/popouts.hpp"

#include "app/displays.hpp"
#include "app/popouts.hpp"
#include "core/base/utf8.hpp"
#include "core/router/command_args.hpp"
#include "core/settings/readers.hpp"
#include "host/terminals/session.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

// Reads and changes the payload kept for each popout, and closes, docks or moves its window. A
// popout's token is also its window label, so some commands act on the calling window and others
// on a token from the arguments. Payload changes are announced to the pages as events. The closing
// commands first record what the close means, then ask the window to close, so the record is in
// place when the close is handled. An unknown popout gets false or null, not an error.
Result<Json> popout_info(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto token = CORVANTA_TRY(args.required_string("token"));
    auto payload = popout_payload(app, token);
    return payload ? std::move(*payload) : Json(nullptr);
}

// Acts on the calling window. Answers the new pinned state, so false means either that the popout
// is now unpinned or that the caller has no payload.
Result<Json> popout_pin(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto on = CORVANTA_TRY(args.required_bool("on"));
    // The update hands back the popout's instance id, or nothing when there is no payload to
    // change. That one result serves as the check and as the id for the event.
    auto inst_id = popout_payload_update(app, call.window, [on](Json& payload) { payload["pinned"] = on; });
    if (!inst_id)
        return Json(false);
    (void)app.shell->window_set_always_on_top(call.window, on);
    app.events.emit_main("popout:pinned", Json{{"token", call.window}, {"instId", std::move(*inst_id)}, {"pinned", on}});
    return Json(on);
}

// The same request as the frame's close button; the popout never refuses it.
bool close_asked(Application& app, const std::string& label) {
    // True means the request was accepted, not that the window is already gone. The existence
    // check comes first, so no request is made for a missing label.
    return app.shell->window_exists(label) && app.shell->window_close_request(label).ok();
}

// The token may name a popout other than the caller, so the registration check is what keeps this
// command to popouts.
Result<Json> popout_close(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto token = CORVANTA_TRY(args.required_string("token"));
    if (!popout_registered(app, token))
        return Json(false);
    popout_disposition_set(app, token, "gone");
    return Json(close_asked(app, token));
}

// Takes no arguments: a popout can only dock itself. It differs from the close in the disposition
// recorded before the request.
Result<Json> popout_dock(Application& app, const CommandCall& call) {
    if (!popout_registered(app, call.window))
        return Json(false);
    popout_disposition_set(app, call.window, "dock");
    return Json(close_asked(app, call.window));
}

Result<Json> popout_kill(Application& app, const CommandCall& call) {
    if (!popout_registered(app, call.window))
        return Json(false);
    popout_disposition_set(app, call.window, "kill");
    std::optional<std::string> session;
    // The session id is the one popout_session last wrote to the payload. It is copied out because
    // the payload lives only inside this condition. If it is missing or not a string, no session
    // is ended and the window still closes.
    if (auto payload = popout_payload(app, call.window))
        if (auto found = payload->find("sessionId"); found != payload->end() && found->is_string())
            session = found->get<std::string>();
    if (session)
        (void)host::term_session_end(app.state->terminals, *session);
    return Json(close_asked(app, call.window));
}

// Keeps the payload in step with the session the popout shows, so a later popout_kill ends the
// right one. The answer is null either way; a caller without a payload only causes no event.
Result<Json> popout_session(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto session = CORVANTA_TRY(args.required_string("sessionId"));
    auto inst_id = popout_payload_update(app, call.window, [&session](Json& payload) { payload["sessionId"] = session; });
    if (inst_id) {
        app.events.emit_main("popout:session",
                             Json{{"token", call.window}, {"instId", std::move(*inst_id)}, {"sessionId", session}});
    }
    return Json(nullptr);
}

Result<Json> popout_rename(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto token = CORVANTA_TRY(args.required_string("token"));
    auto given = CORVANTA_TRY(args.optional_string("title"));
    // A missing title counts as empty, and so does one made of spaces: "  build " becomes "build",
    // "   " becomes "". The string is built within this statement, while the temporary it is
    // trimmed from still exists.
    const std::string title(core::unicode_trim(given.value_or("")));
    auto inst_id = popout_payload_update(app, token, [&title](Json& payload) { payload["customTitle"] = title; });
    if (!inst_id)
        return Json(false);
    // Goes to all pages, where the pin and session events go to the main one only.
    app.events.emit_all("popout:renamed", Json{{"token", token}, {"instId", std::move(*inst_id)}, {"title", title}});
    return Json(true);
}

// Everything that can refuse the request is checked before the window is touched, so up to the
// display lookup a false answer means nothing has moved.
Result<Json> popout_move_to(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto payload = CORVANTA_TRY(args.required_any("payload"));
    if (!payload.is_object())
        return Json(false);
    auto token = payload.find("token");
    if (token == payload.end() || !token->is_string())
        return Json(false);
    const std::string label = token->get<std::string>();
    if (!popout_registered(app, label) || !app.shell->window_exists(label))
        return Json(false);
    auto display = payload.find("display");
    // A missing display reaches the parser as null, so absent and malformed references are refused
    // in the same place.
    auto reference = core::display_pos_parse(display == payload.end() ? nullptr : &*display);
    if (!reference)
        return Json(false);
    const core::DisplayList displays = display_list_read(*app.shell);
    // Points into the list read just above, which must stay alive until the window has been
    // centred.
    const core::DisplayGeometry* found = core::display_find(displays, *reference);
    if (!found)
        return Json(false);
    // Restored before it is centred, so the new position applies to the normal window. A failed
    // query counts as not minimized.
    if (auto minimized = app.shell->window_is_minimized(label); minimized && *minimized)
        (void)app.shell->window_unminimize(label);
    if (!window_center_on_display(*app.shell, label, found->work_area))
        return Json(false);
    auto focus = payload.find("focus");
    // Raising is the default: a missing focus, one that is not a boolean, or true all raise the
    // window. Only an explicit false leaves it where it is in the stack.
    if (focus == payload.end() || !focus->is_boolean() || focus->get<bool>())
        app.shell->window_raise(label);
    return Json(true);
}

}  // namespace

void popout_commands_add(Router& router, Application& app) {
    // Opening is the one task here; the commands below it answer directly from their handlers.
    router.add_async("popout_open", [&app](const CommandCall& call) { return popout_window_open(app, call); });
    router.add("popout_info", [&app](const CommandCall& call) { return popout_info(app, call); });
    router.add("popout_pin", [&app](const CommandCall& call) { return popout_pin(app, call); });
    router.add("popout_close", [&app](const CommandCall& call) { return popout_close(app, call); });
    router.add("popout_dock", [&app](const CommandCall& call) { return popout_dock(app, call); });
    router.add("popout_kill", [&app](const CommandCall& call) { return popout_kill(app, call); });
    router.add("popout_session", [&app](const CommandCall& call) { return popout_session(app, call); });
    router.add("popout_rename", [&app](const CommandCall& call) { return popout_rename(app, call); });
    router.add("popout_move_to", [&app](const CommandCall& call) { return popout_move_to(app, call); });
}

}  // namespace corvanta::app

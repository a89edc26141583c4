// studio_command is a task that awaits the plugin's answer on the runtime; the rest answer at once
// from the state record. An empty link cell is a link that is not running.
#include "app/commands/studio.hpp"

#include "app/studio_plugin_template.hpp"
#include "core/router/command_args.hpp"
#include "core/studio/places.hpp"
#include "core/studio/plugin_config.hpp"
#include "core/studio/wire.hpp"
#include "host/integrations/studio_plugin.hpp"
#include "host/studio/link.hpp"
#include "host/studio/output.hpp"
#include "host/studio/places.hpp"
#include "platform/opener/opener.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

// Reads the link cell once, so the running flag, port and session count all describe the same
// link. With no link the reply has running false, port null and sessions 0, while `ports` still
// lists every port in core::studio_link_ports.
Json studio_link_status(const State& state) {
    const auto handle = state.studio_link.get();
    Json ports = Json::array();
    for (std::uint16_t port : core::studio_link_ports)
        ports.push_back(port);
    return Json{{"running", handle != nullptr},
                {"host", "127.0.0.1"},
                {"port", handle ? Json(handle->port) : Json()},
                {"ports", std::move(ports)},
                {"sessions", handle ? host::link_sessions_count(*handle->link) : 0}};
}

// Holds the state by shared pointer because the wait for the plugin can outlast the handler that
// started it. `call` is only a reference and must live until its arguments have been read.
boost::asio::awaitable<Result<Json>> studio_command_run(std::shared_ptr<State> state, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const Json payload = CORVANTA_CO_TRY(args.required_any("payload"));
    // The check and the request use this one local handle, so emptying the cell in between cannot
    // make the tested pointer null. A missing link is answered as ordinary data with ok false, not
    // as a failed result.
    const auto handle = state->studio_link.get();
    if (!handle)
        co_return Json{{"ok", false}, {"error", "the Studio link is not running"}};
    // The payload is read into a local so that its parts can be moved into the request. Each move
    // takes a different member, so the order in which the arguments are evaluated does not matter.
    core::StudioCommandPayload read = core::studio_command_payload_read(payload);
    auto requesting = host::studio_request(handle->link, std::move(read.session), std::move(read.name),
                                           std::move(read.args), read.timeout);
    co_return co_await std::move(requesting);
}

// Only an argument that cannot be read fails the command. An unknown place, a place without an id
// and a failed open all come back as a normal reply with ok false and an error text.
Result<Json> studio_open(State& state, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const std::string place = CORVANTA_TRY(args.optional_string("place")).value_or("");
    // An absent `place` is looked up as empty text. Only places already in the store can be
    // opened, because the address is built from the stored record and not from the page's text.
    const auto known = host::studio_place_find(*state.studio_places, place);
    if (!known)
        return Json{{"ok", false}, {"error", "Corvanta has not seen that place open before"}};
    // A record can be known and still have no usable id: 0 and negative values stop here, 1 and
    // above go on to the address.
    if (known->place_id <= 0)
        return Json{{"ok", false}, {"error", "that place has no id to open"}};
    auto opened = platform::address_open(core::studio_open_address(*known));
    if (!opened)
        return Json{{"ok", false}, {"error", opened.error()}};
    // Here ok rests on the result of address_open alone; nothing waits for a Studio session to
    // appear.
    return Json{{"ok", true}, {"place", known->name}, {"placeId", known->place_id}};
}

}  // namespace

void studio_commands_add(Router& router, Application& app) {
    // Every handler captures this shared pointer, so the state lives as long as the registered
    // handlers do and none of them refers to `app`.
    const std::shared_ptr<State> state = app.state;
    router.add("studio_link", [state](const CommandCall&) -> Result<Json> { return studio_link_status(*state); });
    router.add("studio_sessions", [state](const CommandCall&) -> Result<Json> {
        const auto handle = state->studio_link.get();
        // With no link running the page gets an empty array, the same shape as a link without
        // sessions.
        return handle ? host::link_sessions_json(*handle->link) : Json::array();
    });
    router.add_async("studio_command", [state](const CommandCall& call) { return studio_command_run(state, call); });
    router.add("studio_places", [state](const CommandCall&) -> Result<Json> {
        return host::studio_places_json(*state->studio_places);
    });
    // A plain reference to the state is enough because studio_open finishes before the handler
    // returns, unlike studio_command, which suspends.
    router.add("studio_open", [state](const CommandCall& call) { return studio_open(*state, call); });
    router.add("studio_forget_place", [state](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        const std::string place = CORVANTA_TRY(args.optional_string("place")).value_or("");
        return Json{{"ok", host::studio_place_forget(*state->studio_places, *state->settings, place)}};
    });
    // Made afresh each time: the stamp follows the embedded template, the token the state record.
    router.add("studio_plugin_status", [state](const CommandCall&) -> Result<Json> {
        return host::studio_plugin_status_read(core::studio_plugin_config(state->studio_token),
                                               studio_plugin_template());
    });
    router.add("studio_plugin_install", [state](const CommandCall&) -> Result<Json> {
        return host::studio_plugin_install(core::studio_plugin_config(state->studio_token), studio_plugin_template());
    });
    // Status, install and uninstall build the same config and template arguments, so a change to
    // either has to be made in all three handlers.
    router.add("studio_plugin_uninstall", [state](const CommandCall&) -> Result<Json> {
        return host::studio_plugin_uninstall(core::studio_plugin_config(state->studio_token),
                                             studio_plugin_template());
    });
    router.add("studio_faces", [state](const CommandCall&) -> Result<Json> { return state->studio_output->faces(); });
    router.add("studio_face", [state](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        const std::string key = CORVANTA_TRY(args.optional_string("key")).value_or("");
        // An absent `lines` stays absent and is left to face() to interpret, whereas an absent
        // `key` becomes empty text here.
        const auto lines = CORVANTA_TRY(args.optional_u64("lines"));
        return state->studio_output->face(key, lines);
    });
    router.add("studio_face_clear", [state](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        const std::string key = CORVANTA_TRY(args.optional_string("key")).value_or("");
        return Json(state->studio_output->clear(key));
    });
}

}  // namespace corvanta::app

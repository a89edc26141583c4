// The page is reached on the event loop (windows live there); the wait for its answer runs on the
// runtime without holding a thread, since some verbs wait for half an hour.
#include "app/bridge.hpp"

#include "core/bridge_forward.hpp"
#include "host/answer_wait.hpp"

namespace corvanta::app {

using core::Json;

host::BridgeHandler bridge_handler(Application& app) {
    return [&app](std::string verb, Json params, host::BridgeAnswer answer) {
        if (verb == "plugin_tools" || verb == "plugin_tool")
            plugin_tool_call(app, verb, params, std::move(answer));
        else
            bridge_request_forward(app, std::move(verb), std::move(params), std::move(answer));
    };
}

void bridge_request_forward(Application& app, std::string verb, Json args, host::BridgeAnswer answer) {
    platform::Shell* shell = app.shell.get();
    if (!shell) {
        answer(core::bridge_failure(core::bridge_window_closed));
        return;
    }
    shell->post([&app, shell, verb = std::move(verb), args = std::move(args), answer = std::move(answer)]() mutable {
        if (!shell->window_exists("main")) {
            answer(core::bridge_failure(core::bridge_window_closed));
            return;
        }
        const auto limit = core::bridge_page_wait(verb, args);
        auto request = app.state->bridge_requests.open();
        app.events.emit_main("bridge:request", core::bridge_request_event(request.id, verb, args));
        host::answer_wait(app.runtime->io(), request.slot, limit,
                          [&app, id = request.id, answer = std::move(answer)](std::optional<Json> reply) {
                              if (!reply) {
                                  app.state->bridge_requests.cancel(id);
                                  answer(core::bridge_failure(core::bridge_no_answer));
                                  return;
                              }
                              answer(core::bridge_page_answer(*reply));
                          });
    });
}

// No plugin runtime exists in this program yet, so neither verb has a plugin to ask.
void plugin_tool_call(Application&, const std::string&, const Json&, host::BridgeAnswer answer) {
    answer(core::bridge_failure(core::bridge_plugins_not_running));
}

}  // namespace corvanta::app

// The page is reached on the event loop (windows live there); the wait for its answer runs on the
// runtime without holding a thread, since some verbs wait for half an hour.
#include "app/bridge.hpp"

#include <chrono>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/state.hpp"
#include "core/mcp/bridge_forward.hpp"
#include "host/base/answer_wait.hpp"
#include "host/plugins/tool_calls.hpp"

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

namespace {

using Clock = std::chrono::steady_clock;

// The shell drops an event that no script of the page listens to, so a request that comes while
// the page is still loading would be lost and wait out its time for nothing. Until the page
// listens it is held back, looked at again every step; the time it is held counts against the
// verb's wait for the page, which therefore stays what it always was.
constexpr std::chrono::milliseconds k_listen_step{100};

void forward_when_listening(Application& app, std::string verb, Json args, host::BridgeAnswer answer,
                            Clock::time_point deadline) {
    platform::Shell* shell = app.shell.get();
    if (!shell) {
        answer(core::bridge_failure(core::bridge_window_closed));
        return;
    }
    // Ahead of the terminal output waiting for the loop: an agent is waiting on this one.
    shell->post_urgent([&app, shell, verb = std::move(verb), args = std::move(args), answer = std::move(answer),
                        deadline]() mutable {
        if (!shell->window_exists("main")) {
            answer(core::bridge_failure(core::bridge_window_closed));
            return;
        }
        const auto now = Clock::now();
        if (!shell->window_listens("main", "bridge:request")) {
            if (now >= deadline) {
                answer(core::bridge_failure(core::bridge_no_answer));
                return;
            }
            auto timer = std::make_shared<boost::asio::steady_timer>(app.runtime->io(), k_listen_step);
            timer->async_wait([&app, timer, verb = std::move(verb), args = std::move(args), answer = std::move(answer),
                               deadline](const boost::system::error_code&) mutable {
                forward_when_listening(app, std::move(verb), std::move(args), std::move(answer), deadline);
            });
            return;
        }
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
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

}  // namespace

void bridge_request_forward(Application& app, std::string verb, Json args, host::BridgeAnswer answer) {
    const auto deadline = Clock::now() + core::bridge_page_wait(verb, args);
    forward_when_listening(app, std::move(verb), std::move(args), std::move(answer), deadline);
}

void plugin_tool_call(Application& app, const std::string& verb, const Json& params, host::BridgeAnswer answer) {
    const auto plugins = app.state->plugin_runtime.get();
    if (!plugins) {
        answer(core::bridge_failure(core::bridge_plugins_not_running));
        return;
    }
    if (verb == "plugin_tools") {
        answer(host::plugin_tools_answer(*plugins));
        return;
    }
    auto run = [](std::shared_ptr<host::PluginRuntime> plugins, Json params,
                  host::BridgeAnswer answer) -> boost::asio::awaitable<void> {
        auto calling = host::plugin_tool_run(std::move(plugins), std::move(params));
        answer(co_await std::move(calling));
    };
    boost::asio::co_spawn(app.runtime->io(), run(plugins, params, std::move(answer)), boost::asio::detached);
}

}  // namespace corvanta::app

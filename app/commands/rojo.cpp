// Both commands are tasks on the runtime; their probes, table reads and X calls go to the
// blocking pool, their waits are timers.
#include "app/commands/rojo.hpp"

#include "core/router/command_args.hpp"
#include "core/studio/rojo_chord.hpp"
#include "host/studio/rojo.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

std::optional<Json> chord_setting(const State& state) { return state.settings->get_key("rojoChord"); }

boost::asio::awaitable<Result<Json>> rojo_status_run(std::shared_ptr<State> state, host::BlockingRun blocking) {
    const auto chord = chord_setting(*state);
    // A missing or non-text setting becomes empty text here, whereas the toggle passes the setting
    // on as JSON, whatever its type.
    std::string stored = chord && chord->is_string() ? chord->get<std::string>() : std::string();
    auto status = host::rojo_status(std::move(blocking), state->rojo_ports, std::move(stored),
                                    host::rojo_settings_cache(), platform::local_data_root());
    co_return co_await std::move(status);
}

// `call` is a reference that is first read when the coroutine runs, so the caller must keep it
// alive until then. `state` is held by value and lasts across the wait.
boost::asio::awaitable<Result<Json>> rojo_toggle_run(std::shared_ptr<State> state, host::BlockingRun blocking,
                                                     const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    Json payload = CORVANTA_CO_TRY(args.required_any("payload"));
    const auto chord = chord_setting(*state);
    // A missing setting is passed as a null pointer. Otherwise the pointer is to the local
    // `chord`, which the frame keeps.
    auto toggling = host::rojo_toggle(std::move(blocking), std::move(payload),
                                      core::rojo_chord_setting(chord ? &*chord : nullptr));
    co_return co_await std::move(toggling);
}

}  // namespace

void rojo_commands_add(Router& router, Application& app) {
    const std::shared_ptr<State> state = app.state;
    // The runtime is captured by reference, unlike the shared state, so it must outlive the
    // registered handlers. Each call gets its own copy of this function, which the coroutine then
    // moves onward.
    host::BlockingRun blocking = [&runtime = *app.runtime](std::function<void()> job) {
        runtime.spawn_blocking(std::move(job));
    };
    router.add_async("rojo_status", [state, blocking](const CommandCall&) { return rojo_status_run(state, blocking); });
    router.add_async("rojo_toggle",
                     [state, blocking](const CommandCall& call) { return rojo_toggle_run(state, blocking, call); });
}

}  // namespace corvanta::app

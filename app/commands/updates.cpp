// update_check only starts a check and answers at once; the page follows "update:status".
#include "app/commands/updates.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/build_settings.hpp"
#include "app/menu/menu.hpp"
#include "core/updates/release_notes.hpp"
#include "host/updates/update_run.hpp"
#include "platform/base/self.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::app {

namespace {

using core::Json;

constexpr auto k_first_check = std::chrono::seconds(20);
constexpr auto k_check_interval = std::chrono::hours(4);

// Keeps a reference to the runtime, which has to live as long as an update run may still hand out
// jobs.
host::BlockingRun blocking_of(Application& app) {
    return [&runtime = *app.runtime](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); };
}

// One complete check, shared by the timed loop and the update_check command. The run reports its
// states through the callback, so windows and menu follow both kinds of check in the same way.
boost::asio::awaitable<void> update_check_once(Application& app) {
    auto running = host::update_run(
        app.state->updater, blocking_of(app), [&app](const core::UpdateState& state) { update_status_publish(app, state); },
        platform::app_data_dir() / "updates");
    co_await std::move(running);
}

// Answers false and changes nothing unless an update is ready; otherwise it asks the program to
// exit and answers true.
Json update_install(Application& app) {
    host::Updater& updater = *app.state->updater;
    if (host::update_state_read(updater).phase != core::UpdatePhase::Ready)
        return false;
    // The order matters: the flag must be set before the exit is requested, or code that runs on
    // the way out would not see it. The status is sent in between, while there are still windows
    // to receive it.
    updater.relaunch.store(true);
    app.events.emit_all("update:status", core::update_status_json(host::update_state_read(updater)));
    app.shell->exit(0);
    return true;
}

}  // namespace

// The state is turned into JSON once, so the windows and the menu are given the same status.
void update_status_publish(Application& app, const core::UpdateState& state) {
    const Json status = core::update_status_json(state);
    app.events.emit_all("update:status", status);
    // The menu belongs to the shell; before there is one there is no menu to follow the state.
    if (app.shell)
        menu_build(app, status);
}

// The loop has no exit of its own, and the result type is never filled. A cancelled timer makes
// the wait throw, which leaves the coroutine.
boost::asio::awaitable<core::Result<void>> update_loop(Application& app) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(k_first_check);
    co_await timer.async_wait(boost::asio::use_awaitable);
    while (true) {
        co_await update_check_once(app);
        // The interval is counted from the end of a check, so a check that takes ten minutes puts
        // the next start four hours and ten minutes after its own.
        timer.expires_after(k_check_interval);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
}

// The updater is given its key and folder before the commands are registered, so no handler can
// start a check on a half-prepared updater.
void update_commands_add(Router& router, Application& app) {
    // The build's key reaches the updater together with the commands that use it.
    app.state->updater->public_key = build_settings().update_key;
    app.state->updater->install_folder = platform::executable_dir();
    router.add("update_status", [&app](const CommandCall&) -> core::Result<Json> {
        return core::update_status_json(host::update_state_read(*app.state->updater));
    });
    router.add_async("update_check", [&app](const CommandCall&) -> boost::asio::awaitable<core::Result<Json>> {
        // The check runs on its own on the runtime's io context and the command does not wait for
        // it. The state read on the next line can therefore still be the one from before the
        // check.
        boost::asio::co_spawn(app.runtime->io(), update_check_once(app), boost::asio::detached);
        co_return core::update_status_json(host::update_state_read(*app.state->updater));
    });
    router.add("update_install", [&app](const CommandCall&) -> core::Result<Json> { return update_install(app); });
    router.add("release_notes", [&app](const CommandCall&) -> core::Result<Json> {
        return core::release_notes_json(host::update_state_read(*app.state->updater).current,
                                        core::release_notes_parse(release_notes_text()));
    });
}

}  // namespace corvanta::app

#include "app/exit.hpp"

#include <chrono>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "host/chat/session.hpp"
#include "host/log/log.hpp"
#include "host/media/helper_link.hpp"
#include "host/projects/watcher.hpp"
#include "host/settings/settings_store.hpp"
#include "host/terminals/session.hpp"
#include "host/usage/usage_store.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::startup";
constexpr auto k_media_helper_wait = std::chrono::seconds(3);

// The quit runs on the runtime, where the helper's pipes live; the loop waits a bounded time.
void media_helper_end(Application& app) {
    auto ending = boost::asio::co_spawn(app.runtime->io(), host::media_helper_quit(app.state->media_helper),
                                        boost::asio::use_future);
    if (ending.wait_for(k_media_helper_wait) != std::future_status::ready)
        host::log_warn(k_target, "the media helper did not end within {} s", k_media_helper_wait.count());
}

}  // namespace

// No step can stop a later one. The steps of subsystems not built yet keep their places as notes,
// so that each arrives where the order needs it.
void exit_requested(Application& app, int code) {
    const auto started = std::chrono::steady_clock::now();
    host::log_info(k_target, "exit requested with code {}", code);

    // Each holder takes its whole tree down with it, daemons that left with setsid included.
    host::term_sessions_end_all(app.state->terminals);

    // Open asks are denied and each agent's tree ends; the chats close side by side, so the exit
    // waits for the slowest one only.
    host::chat_sessions_close_all(app.state->chats);

    app.state->settings->save();
    // Only when a scan read the index this run; a failure is logged and the exit goes on.
    host::usage_index_save(*app.state->usage);
    host::watch_all_stop(*app.state->watches);

    // The Studio link answers its parked polls and pending requests here once it exists.

    // The bridge keeps serving until the process ends; only its file and socket name go now.
    if (app.bridge)
        app.bridge->unpublish();

    // The plugin supervisor ends here, before the media helper, once a plugin runtime exists.
    // Only plugins' requests start the helper, so a run without them finds nothing to end.
    media_helper_end(app);

    // A staged update installer starts here, last, outside every job; nothing stages one yet.

    host::log_debug(k_target, "the exit took {} ms",
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                        .count());
}

}  // namespace corvanta::app

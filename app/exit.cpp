#include "app/exit.hpp"

#include <chrono>

#include "host/chat/session.hpp"
#include "host/log/log.hpp"
#include "host/projects/watcher.hpp"
#include "host/settings/settings_store.hpp"
#include "host/terminals/session.hpp"
#include "host/usage/usage_store.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::startup";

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

    // The plugin supervisor, then the media helper, end here while a plugin runtime is published,
    // each waited for at most 3 s; there is no plugin runtime yet.

    // A staged update installer starts here, last, outside every job; nothing stages one yet.

    host::log_debug(k_target, "the exit took {} ms",
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                        .count());
}

}  // namespace corvanta::app

#include "app/exit.hpp"

#include <chrono>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "app/state.hpp"
#include "app/update_start.hpp"
#include "host/chat/session.hpp"
#include "host/log/log.hpp"
#include "host/media/helper_link.hpp"
#include "host/plugins/runtime.hpp"
#include "host/projects/watcher.hpp"
#include "host/settings/settings_store.hpp"
#include "host/studio/link.hpp"
#include "host/terminals/session.hpp"
#include "host/usage/usage_store.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::startup";
constexpr auto k_media_helper_wait = std::chrono::seconds(3);
// A kill and the wait for it: long enough for a start in progress to give up its lock.
constexpr auto k_supervisor_wait = std::chrono::seconds(5);
// The answers are a few bytes on loopback; only a stuck plugin socket would use this up.
constexpr auto k_studio_answers_wait = std::chrono::seconds(2);

// Both stops run on the runtime; the loop waits a bounded time for each.
void plugin_supervisor_end(Application& app) {
    const auto plugins = app.state->plugin_runtime.get();
    if (!plugins)
        return;
    auto ending = boost::asio::co_spawn(app.runtime->io(), host::supervisor_stop(plugins), boost::asio::use_future);
    if (ending.wait_for(k_supervisor_wait) != std::future_status::ready)
        host::log_warn(k_target, "the plugin supervisor did not end within {} s", k_supervisor_wait.count());
}

void media_helper_end(Application& app) {
    auto ending = boost::asio::co_spawn(app.runtime->io(), host::media_helper_quit(app.state->media_helper),
                                        boost::asio::use_future);
    if (ending.wait_for(k_media_helper_wait) != std::future_status::ready)
        host::log_warn(k_target, "the media helper did not end within {} s", k_media_helper_wait.count());
}

// Parked plugins hear "stale" and waiting commands an answer, not a dropped socket. The link's
// connections write on the runtime; the loop waits briefly so the process outlives those writes.
void studio_link_end(Application& app) {
    const auto handle = app.state->studio_link.get();
    if (!handle)
        return;
    const host::LinkShutdown ended = host::link_shutdown(*handle->link);
    const std::size_t written = ended.wait_written(k_studio_answers_wait);
    host::log_debug(k_target, "the Studio link told {} of {} waiting polls", written, ended.polls_written.size());
}

}  // namespace

// No step can stop a later one.
void exit_requested(Application& app, int code) {
    const auto started = std::chrono::steady_clock::now();
    host::log_info(k_target, "exit requested with code {}", code);

    // Each holder takes its whole tree down with it, daemons that left with setsid included.
    host::term_sessions_end_all(app.state->terminals);

    // Open asks are denied and each agent's tree ends; the chats close side by side, so the exit
    // waits for the slowest one only.
    host::chat_sessions_close_all(app.state->chats);

    app.state->settings->save();
    host::watch_all_stop(*app.state->watches);
    // Only when a scan read the index this run; a failure is logged and the exit goes on.
    host::usage_index_save(*app.state->usage);

    studio_link_end(app);

    // The bridge keeps serving until the process ends; only its file and socket name go now.
    if (app.bridge)
        app.bridge->unpublish();

    // Nothing is sent to the supervisor: it and its job just end, before the media helper, which
    // only plugins' requests start.
    plugin_supervisor_end(app);
    media_helper_end(app);

    // A staged update installer starts last, outside every job.
    update_installer_start(app);

    host::log_debug(k_target, "the exit took {} ms",
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                        .count());
}

}  // namespace corvanta::app

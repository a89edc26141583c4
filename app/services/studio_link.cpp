// The link's two callbacks: sessions teach the known places and go to the dashboard, output goes
// to the store and then to the dashboard.
#include "app/services/studio_link.hpp"

#include "app/commands/browser.hpp"
#include "host/studio/link_server.hpp"

namespace corvanta::app {

boost::asio::awaitable<core::Result<void>> studio_link_start(Application& app) {
    // A dashboard window opened again starts the services again; the link is never rebound.
    if (app.state->studio_link_tried.exchange(true))
        co_return core::Result<void>{};
    host::StudioLinkServe serve;
    serve.token = app.state->studio_token;
    // The application lives until the process ends, as long as the link does.
    serve.on_sessions = [app = &app](const core::Json& sessions) {
        const host::EventSend send = [app](std::string_view event, const core::Json& payload) {
            app->events.emit_main(event, payload);
        };
        host::studio_places_record(*app->state->studio_places, *app->state->settings, send, sessions,
                                   static_cast<std::int64_t>(host::unix_ms_now()));
    };
    serve.on_output = [app = &app](const core::Json& view, std::vector<core::StudioLine> lines) {
        auto payload = app->state->studio_output->batch_store(view, std::move(lines),
                                                              static_cast<std::int64_t>(host::unix_ms_now()));
        if (payload)
            app->events.emit_main("studio:output", *payload);
    };
    if (auto handle = host::studio_link_serve(app.runtime->io(), std::move(serve))) {
        // Its token is all that guards it; a page in a browser tile must not even reach it.
        browser_port_refuse(*app.state, handle->port);
        app.state->studio_link.set(std::move(handle));
    }
    co_return core::Result<void>{};
}

}  // namespace corvanta::app

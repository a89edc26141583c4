// Routing of watch reports by their watch key, and of plugin and hook reports. No lock is held
// while an event goes out.
#include "app/watch_route.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/commands/customize.hpp"
#include "app/commands/notify.hpp"
#include "app/commands/plugin_links.hpp"
#include "core/notify/notice.hpp"
#include "core/plugins/plugin_notice.hpp"
#include "host/log/log.hpp"
#include "platform/notify/notify.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::watch";
constexpr const char* k_notify_target = "Corvanta::commands::notify";

}  // namespace

void watch_event_route(Application* app, const core::Json& event) {
    if (!app)
        return;
    const auto watch = event.is_object() ? event.find("watch") : event.end();
    const std::string key = watch != event.end() && watch->is_string() ? watch->get<std::string>() : "";
    if (key == "customize") {
        // A change that leaves every manifest as it was (a picture, the same text saved again)
        // is no change for the pages.
        if (customize_reload_packs(*app->state))
            customize_changed_emit(*app);
        else
            host::log_debug(k_target, "a change in the customization folder left every pack as it was");
        return;
    }
    if (key == "plugin-link") {
        // One task per report; the restart itself joins those asked for while one is waiting.
        if (app->runtime)
            boost::asio::co_spawn(app->runtime->io(), plugins_relink_task(*app), boost::asio::detached);
        return;
    }
    app->events.emit_all("doc:changed", event);
}

void plugin_event_route(Application& app, const core::Json& event) {
    if (auto notice = core::plugin_notice_read(event)) {
        platform::Toast toast{core::notice_plain_text(notice->title), core::notice_markup_text(notice->body),
                              core::notice_markup_text(notice->plugin)};
        auto activated = [&app] { app.shell->post([&app] { toast_activate_main(app); }); };
        platform::toast_show(std::move(toast), std::move(activated), [](core::Result<void> shown) {
            if (!shown)
                host::log_warn(k_notify_target, "a plugin notification failed: {}", shown.error());
        });
    }
    app.events.emit_main("plugins:event", event);
}

void claude_changed_emit(Application& app) { app.events.emit_main("claude:changed", nullptr); }

}  // namespace corvanta::app

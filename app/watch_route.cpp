// Routing of watch reports by their watch key.
#include "app/watch_route.hpp"

#include "host/log/log.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::watch";

}  // namespace

void watch_event_route(Application* app, const core::Json& event) {
    const auto watch = event.find("watch");
    const std::string key = watch != event.end() && watch->is_string() ? watch->get<std::string>() : "";
    if (key == "customize" || key == "plugin-link") {
        // Neither the customization packs nor linked plugins are loaded by this build yet.
        host::log_debug(k_target, "{} change dropped: nothing reloads it yet", key);
        return;
    }
    if (!app)
        return;
    app->events.emit_all("doc:changed", event);
}

}  // namespace corvanta::app

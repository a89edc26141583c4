// The page zoom of every window.
#include "app/menu/zoom.hpp"

#include <algorithm>
#include <cmath>

#include "app/application.hpp"
#include "core/settings/zoom.hpp"

namespace corvanta::app {

namespace {

// Returns a copy, so callers make their window calls without holding the zoom lock.
double zoom_stored(Application& app) {
    std::lock_guard lock(app.state->zoom.lock);
    return app.state->zoom.value;
}

}  // namespace

void zoom_apply(Application& app, const std::string& label) {
    (void)app.shell->window_set_zoom(label, zoom_stored(app));
}

void zoom_set(Application& app, double factor) {
    {
        std::lock_guard lock(app.state->zoom.lock);
        app.state->zoom.value = factor;
    }
    // JSON has no infinity or NaN, so such a factor is saved as null.
    app.state->settings->put_key("zoom", std::isfinite(factor) ? core::Json(factor) : core::Json(nullptr));
    for (const auto& label : app.shell->window_labels())
        (void)app.shell->window_set_zoom(label, factor);
}

void zoom_step(Application& app, double multiplier) {
    double factor;
    {
        std::lock_guard lock(app.state->zoom.lock);
        // With the limits 0.5 and 3.0, a step in from 2.8 gives 3.36 and is held at 3.0.
        factor = std::clamp(app.state->zoom.value * multiplier, core::zoom_min, core::zoom_max);
        app.state->zoom.value = factor;
    }
    // The lock has been released by here, because zoom_set takes it again to store the same
    // factor.
    zoom_set(app, factor);
}

void page_zoom_hook(Application& app, const std::string& label) { zoom_apply(app, label); }

}  // namespace corvanta::app

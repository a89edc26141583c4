// The dashboard window.
#include "app/dashboard_window.hpp"

#include <memory>
#include <mutex>

#include "app/application.hpp"
#include "app/menu/zoom.hpp"
#include "app/opacity.hpp"
#include "core/settings/opacity.hpp"
#include "core/settings/window_bounds.hpp"
#include "host/log/log.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::window";
constexpr const char* k_main = "main";

// Callers return straight out of this void call, so a failure ends the opening at that step and
// `shown` never runs.
void open_failed(const std::string& error) {
    host::log_error(k_target, "the dashboard would not open: {}", error);
}

// Copies the shell's areas into the core type that core::saved_bounds_fit takes; no monitors gives
// an empty list.
std::vector<core::AreaRect> work_areas(Application& app) {
    std::vector<core::AreaRect> areas;
    for (const auto& area : app.shell->monitor_work_areas())
        areas.push_back({area.x, area.y, area.width, area.height});
    return areas;
}

// Steps after the window manager has told the frame: size, maximize, transparency, handlers, show.
void dashboard_window_finish(Application& app, const core::SavedBounds& bounds, const std::function<void()>& shown) {
    auto& shell = *app.shell;
    // The wait for the frame ends in a later callback, and the window may be gone by then.
    if (!shell.window_exists(k_main))
        return;
    auto scale = shell.window_scale_factor(k_main);
    auto outer = shell.window_outer_size(k_main);
    auto inner = shell.window_inner_size(k_main);
    // All three readings are needed to work out the frame. If one fails or the scale is not
    // positive, the size given at creation stays and the opening goes on.
    if (scale && outer && inner && *scale > 0) {
        // window_bounds_save stores the outer size, while the call below sets the inner one.
        // Without taking the frame off, the window would grow by one frame with each run.
        auto size = core::frame_corrected_inner(bounds.width, bounds.height, *scale, outer->width, outer->height,
                                                inner->width, inner->height);
        if (auto set = shell.window_set_inner_size(k_main, size.width, size.height); !set)
            return open_failed(set.error());
    }
    if (bounds.maximized) {
        if (auto maximized = shell.window_maximize(k_main); !maximized)
            return open_failed(maximized.error());
    }
    // Level 1 is fully opaque and needs no alpha call. Setting it before the show means the window
    // first appears at its saved transparency.
    if (double level = window_opacity_level(app, k_main); level < 1)
        window_alpha_set(shell, k_main, core::opacity_level(level));
    (void)shell.window_listen(k_main, [&app](const std::string& label, const platform::WindowEvent& event) {
        // The handlers hold `app` by reference, so it has to outlive the window.
        window_bounds_save(app, label, event);
    });
    (void)shell.window_listen(k_main, [&app](const std::string& label, const platform::WindowEvent& event) {
        main_window_popouts_event(app, label, event);
    });
    // Showing comes last, so the user does not see the window being resized or maximized.
    if (auto showed = shell.window_show(k_main); !showed)
        return open_failed(showed.error());
    shown();
}

}  // namespace

double window_opacity_level(Application& app, const std::string& label) {
    if (label == k_main)
        return core::main_opacity_level(app.state->settings->snapshot());
    std::lock_guard lock(app.state->popouts.lock);
    const auto found = app.state->popouts.popouts.find(label);
    // An unknown label, or an entry whose payload is not an object, counts as opaque.
    if (found == app.state->popouts.popouts.end() || !found->second.payload.is_object())
        return 1.0;
    const auto& payload = found->second.payload;
    const auto level = payload.find("opacity");
    // Only a JSON number is used, after core::opacity_level; a string such as "0.5" gives 1.0.
    return level != payload.end() && level->is_number() ? core::opacity_level(level->get<double>()) : 1.0;
}

// Returns before the window shows: it creates the window hidden and leaves the remaining steps to
// dashboard_window_finish, run from the frame wait.
void dashboard_window_open(Application& app, std::function<void()> shown) {
    core::SavedBounds bounds;
    {
        // The pointer handed to the reader points into this snapshot, so the read has to happen
        // inside this scope. It is null when no bounds were saved yet.
        core::Json snapshot = app.state->settings->snapshot();
        const auto found = snapshot.find("window");
        bounds = core::saved_bounds_read(found == snapshot.end() ? nullptr : &*found);
    }
    // A monitor that was unplugged must not leave the window out of reach.
    bounds = core::saved_bounds_fit(bounds, work_areas(app));

    platform::WindowOptions options;
    options.label = k_main;
    options.page = "/index.html";
    options.title = "Corvanta";
    // The minimum is applied before rounding: with a minimum below it, a saved 1000.5 becomes
    // 1001, and a saved value under the minimum becomes the minimum.
    options.width = static_cast<int>(std::lround(std::max(bounds.width, core::window_min_inner_width)));
    options.height = static_cast<int>(std::lround(std::max(bounds.height, core::window_min_inner_height)));
    options.min_width = static_cast<int>(core::window_min_inner_width);
    options.min_height = static_cast<int>(core::window_min_inner_height);
    // A position counts only with both coordinates; otherwise the shell's own placement stands.
    if (bounds.x && bounds.y)
        options.position = std::pair{*bounds.x, *bounds.y};
    options.hidden = true;
    options.menu_bar = true;
    options.tile_views = true;
    options.on_page_load = [&app] { page_zoom_hook(app, k_main); };
    {
        // The lock covers only this copy and is released before the window is opened.
        std::lock_guard lock(app.state->zoom.lock);
        options.zoom = app.state->zoom.value;
    }
    if (auto opened = app.shell->window_open(options); !opened)
        return open_failed(opened.error());
    zoom_apply(app, k_main);
    // The callback can run after this function has returned, so it owns copies of the bounds and
    // `shown`.
    app.shell->window_frame_wait(k_main, [&app, bounds, shown = std::move(shown)] {
        dashboard_window_finish(app, bounds, shown);
    });
}

void window_bounds_save(Application& app, const std::string& label, const platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    if (label != k_main || (event.kind != Kind::Moved && event.kind != Kind::Resized))
        return;
    auto& shell = *app.shell;
    auto scale = shell.window_scale_factor(label);
    // A scale, size or position that cannot be read abandons the save, which keeps the last
    // complete bounds.
    if (!scale)
        return;
    auto size = shell.window_outer_size(label);
    if (!size)
        return;
    auto position = shell.window_outer_position(label);
    if (!position)
        return;
    // A failed reading here does not stop the save; it is stored as not maximized.
    auto maximized = shell.window_is_maximized(label);
    // In memory only: the settings writer turns a drag's many moves into one write.
    app.state->settings->put_key("window",
                                 core::window_bounds_json(*scale, size->width, size->height, position->x, position->y,
                                                          maximized.ok() && maximized.value()));
}

void main_window_popouts_event(Application& app, const std::string& label, const platform::WindowEvent& event) {
    if (label != k_main || event.kind != platform::WindowEvent::Kind::Destroyed)
        return;
    // Popped-out terminals and browser views belong to the dashboard and go with it.
    for (const auto& other : app.shell->window_labels()) {
        // rfind with position 0 is a prefix test: "popout-3" matches, "my-popout-3" does not.
        if (other.rfind("popout-", 0) == 0 || other.rfind("browser-", 0) == 0)
            (void)app.shell->window_destroy(other);
    }
}

}  // namespace corvanta::app

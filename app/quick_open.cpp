// Quick open on the window shell.
#include "app/quick_open.hpp"

#include <mutex>

#include "app/application.hpp"
#include "app/displays.hpp"
#include "core/settings/settings.hpp"
#include "core/windows/quick_open.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_main = "main";

// A query that fails counts as no, so callers treat an error and a plain false alike.
bool yes(const core::Result<bool>& answer) { return answer.ok() && answer.value(); }

}  // namespace

core::Json quickopen_settings(Application& app) {
    const auto stored = app.state->settings->get_key("quickOpen");
    return core::quickopen_settings_read(stored ? &*stored : nullptr);
}

core::Json quickopen_state_json(Application& app) {
    ShortcutState shortcut;
    {
        // The lock covers only the copy, so the settings read further down runs without it.
        std::lock_guard lock(app.state->quick_open.lock);
        shortcut = app.state->quick_open.value;
    }
    core::Json state = core::Json::object();
    state["hotkey"] = shortcut.hotkey;
    state["registered"] = shortcut.registered;
    state["error"] = shortcut.error;
    state["quickOpen"] = quickopen_settings(app);
    return state;
}

std::optional<core::DisplayGeometry> quickopen_place_now(Application& app) {
    const core::Json normal = quickopen_settings(app);
    std::optional<std::pair<double, double>> cursor;
    // The pointer is asked for only under "cursor". If that query fails, the placement is still
    // worked out, just without a position.
    if (normal["place"] == "cursor") {
        if (auto position = app.shell->cursor_position(); position.ok())
            cursor = position.value();
    }
    return core::quickopen_place(normal, display_list_read(*app.shell), cursor);
}

bool quickopen_move_main(Application& app, const core::DisplayGeometry& display) {
    auto& shell = *app.shell;
    if (!shell.window_exists(k_main))
        return false;
    // A maximised query that fails also ends here, and the window is then only centred.
    if (!yes(shell.window_is_maximized(k_main)))
        return window_center_on_display(shell, k_main, display.work_area);
    auto scale = shell.window_scale_factor(k_main);
    auto position = shell.window_outer_position(k_main);
    auto size = shell.window_outer_size(k_main);
    // The scale must be above zero because it divides below. When one of the three queries fails,
    // the check is skipped and the window is moved anyway.
    if (scale.ok() && position.ok() && size.ok() && *scale > 0) {
        // The window's centre decides which display it is on. At scale 2, a left edge of 3840 and
        // a width of 1920 give 1920 + 480 = 2400.
        const double x = position->x / *scale + size->width / *scale * 0.5;
        const double y = position->y / *scale + size->height / *scale * 0.5;
        if (core::display_contains(display.bounds, x, y))
            return true;
    }
    // A window that filled one screen fills the new one.
    (void)shell.window_unmaximize(k_main);
    // Maximising is asked for again even if centring failed, but only the centring decides the
    // answer.
    const bool centred = window_center_on_display(shell, k_main, display.work_area);
    (void)shell.window_maximize(k_main);
    return centred;
}

void quickopen_hotkey_fired(Application& app, platform::HotkeyPhase phase) {
    auto& shell = *app.shell;
    if (phase != platform::HotkeyPhase::Pressed || !shell.window_exists(k_main))
        return;
    const core::Json normal = quickopen_settings(app);
    // Minimising needs all four conditions; a window that is visible but not focused is brought
    // forward instead.
    if (yes(shell.window_is_visible(k_main)) && !yes(shell.window_is_minimized(k_main)) &&
        yes(shell.window_is_focused(k_main)) && core::quickopen_toggle_get(normal)) {
        (void)shell.window_minimize(k_main);
        return;
    }
    // The move comes before the raise, so the window comes forward where it belongs. With no
    // display chosen, or after a failed move, it is still raised.
    if (auto display = quickopen_place_now(app))
        (void)quickopen_move_main(app, *display);
    shell.window_raise(k_main);
}

}  // namespace corvanta::app

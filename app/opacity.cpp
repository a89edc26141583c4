// Window transparency.
#include "app/opacity.hpp"

#include <cmath>
#include <mutex>
#include <vector>

#include "app/application.hpp"
#include "app/dashboard_window.hpp"
#include "core/settings/opacity.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_main = "main";

// A missing key, a value that is not a boolean or settings that are no object all read as not
// faded.
bool faded_flag(const core::Json& settings) {
    if (!settings.is_object())
        return false;
    const auto faded = settings.find("opacityFaded");
    return faded != settings.end() && faded->is_boolean() && faded->get<bool>();
}

// The focused window wins alone, pinned or not. Without one, every pinned popout that still has a
// window is a target, and "main" is used only when that leaves none. The result is empty when
// "main" does not exist either.
std::vector<std::string> opacity_targets(Application& app) {
    auto& shell = *app.shell;
    for (const auto& label : shell.window_labels()) {
        auto focused = shell.window_is_focused(label);
        if (focused.ok() && focused.value())
            return {label};
    }
    std::vector<std::string> pinned;
    {
        // Labels are only collected under the lock; whether their windows exist is asked after it
        // is released.
        std::lock_guard lock(app.state->popouts.lock);
        for (const auto& [label, entry] : app.state->popouts.popouts) {
            const auto& payload = entry.payload;
            if (!payload.is_object())
                continue;
            const auto found = payload.find("pinned");
            if (found != payload.end() && found->is_boolean() && found->get<bool>())
                pinned.push_back(label);
        }
    }
    std::vector<std::string> targets;
    for (auto& label : pinned)
        if (shell.window_exists(label))
            targets.push_back(std::move(label));
    if (targets.empty() && shell.window_exists(k_main))
        targets.emplace_back(k_main);
    return targets;
}

}  // namespace

void window_alpha_set(platform::Shell& shell, const std::string& label, double level) {
    // The level becomes a byte and is then scaled back to 0 … 1, so the shell gets a multiple of
    // 1/255; 255 gives exactly 1.0.
    const int alpha = std::isfinite(level) ? core::window_alpha_byte(level) : 255;
    (void)shell.window_set_opacity(label, alpha / 255.0);
}

core::Json opacity_state_json(Application& app) {
    const core::Json settings = app.state->settings->snapshot();
    ShortcutState shortcut;
    {
        std::lock_guard lock(app.state->opacity_shortcut.lock);
        shortcut = app.state->opacity_shortcut.value;
    }
    core::Json state = core::Json::object();
    // This is the level used when fading, not the window's present one; "faded" tells whether the
    // setting marks the main window as faded.
    state["level"] = core::faded_opacity_level(settings);
    state["faded"] = faded_flag(settings);
    state["hotkey"] = shortcut.hotkey;
    state["registered"] = shortcut.registered;
    state["error"] = shortcut.error;
    state["min"] = core::opacity_min;
    state["max"] = 1.0;
    return state;
}

void opacity_hotkey_fired(Application& app, platform::HotkeyPhase phase) {
    // Other phases are ignored so that one press flips the windows once.
    if (phase != platform::HotkeyPhase::Pressed)
        return;
    const double faded = core::faded_opacity_level(app.state->settings->snapshot());
    // Each target flips by its own level: of two pinned popouts, one at 0.8 turns solid while one
    // at 1.0 takes the faded level.
    for (const auto& label : opacity_targets(app)) {
        // A window flips between solid and the application's level, whatever level it had.
        const double level = core::opacity_level(window_opacity_level(app, label) < 1.0 ? 1.0 : faded);
        if (label == k_main) {
            // The main window's fade is kept in the settings, a popout's in its entry. The key is
            // written before opacity_state_json runs, since that reads "faded" back from a
            // settings snapshot.
            app.state->settings->put_key("opacityFaded", level < 1.0);
            window_alpha_set(*app.shell, label, level);
            app.events.emit_main("opacity:changed", opacity_state_json(app));
        } else {
            (void)popout_opacity_set(app, label, level);
        }
    }
}

// The return value is the clamped level, which can differ from the one asked for.
double popout_opacity_set(Application& app, const std::string& label, double level) {
    level = core::opacity_level(level);
    core::Json instance;
    {
        std::lock_guard lock(app.state->popouts.lock);
        const auto found = app.state->popouts.popouts.find(label);
        if (found == app.state->popouts.popouts.end())
            return level;
        auto& payload = found->second.payload;
        // The payload is made an object first so that the key can be written; whatever it held
        // before is replaced.
        if (!payload.is_object())
            payload = core::Json::object();
        payload["opacity"] = level;
        if (const auto id = payload.find("instId"); id != payload.end())
            instance = *id;
    }
    // The entry is already updated and the lock released here, so neither the window call nor the
    // events run under it. The entry keeps the new level even if the window is gone.
    if (app.shell->window_exists(label))
        window_alpha_set(*app.shell, label, level);
    // "instId" is null when the payload carries none.
    app.events.emit_main("popout:opacity", core::Json{{"token", label}, {"instId", instance}, {"opacity", level}});
    app.events.emit_to_window(label, "popout:opacity", core::Json{{"opacity", level}});
    return level;
}

}  // namespace corvanta::app

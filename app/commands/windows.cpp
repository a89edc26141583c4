// Wrongly typed values in a patch are skipped without a message; only a shortcut's registration
// ever reports a problem, inside the state answer.
#include "app/commands/windows.hpp"

#include "app/dashboard_window.hpp"
#include "app/hotkeys.hpp"
#include "app/opacity.hpp"
#include "app/quick_open.hpp"
#include "core/base/utf8.hpp"
#include "core/router/command_args.hpp"
#include "core/settings/opacity.hpp"
#include "core/settings/settings.hpp"

namespace corvanta::app {

namespace {

using core::Json;

// Stores the usable parts of the patch, applies the dashboard's opacity and answers with the new
// state. Keys are handled one by one, so a bad `level` does not stop a good `faded` in the same
// patch.
Json opacity_set(Application& app, const Json& patch) {
    auto& settings = *app.state->settings;
    bool hotkey_changed = false;
    if (patch.is_object()) {
        // The level passes through opacity_level before it is stored, so the settings hold the
        // adjusted value and not the page's raw number.
        if (const auto level = patch.find("level"); level != patch.end() && level->is_number())
            settings.put_key("opacity", core::opacity_level(level->get<double>()));
        if (const auto faded = patch.find("faded"); faded != patch.end() && faded->is_boolean())
            settings.put_key("opacityFaded", faded->get<bool>());
        // Any text counts as a change, even the one already stored or an empty one, and leads to a
        // new registration.
        if (const auto hotkey = patch.find("hotkey"); hotkey != patch.end() && hotkey->is_string()) {
            settings.put_key("opacityHotkey", std::string(core::unicode_trim(hotkey->get_ref<const std::string&>())));
            hotkey_changed = true;
        }
    }
    // Applied on every call, so a new level reaches a faded dashboard at once.
    if (app.shell->window_exists("main"))
        window_alpha_set(*app.shell, "main", core::opacity_level(window_opacity_level(app, "main")));
    // The registration is passed nothing but the application, so the new shortcut must be in the
    // settings first. The state is read after it, so that a failed registration can show in the
    // answer.
    if (hotkey_changed)
        hotkeys_register(app);
    return opacity_state_json(app);
}

// Lays the patch over the stored record key by key and saves the result. A stored {a: 1, b: 2}
// with the patch {b: 3} becomes {a: 1, b: 3}; a nested object is replaced as a whole, not merged.
Json quickopen_set(Application& app, const Json& patch) {
    Json record = Json::object();
    if (auto stored = app.state->settings->get_key("quickOpen"); stored && stored->is_object())
        record = std::move(*stored);
    if (patch.is_object())
        for (const auto& [key, value] : patch.items())
            record[key] = value;
    // The merged record goes through the settings reader before it is stored, so page values are
    // not written as they came. This and the registration below also happen for a patch that is
    // not an object.
    app.state->settings->put_key("quickOpen", core::quickopen_settings_read(&record));
    hotkeys_register(app);
    return quickopen_state_json(app);
}

// Moves the dashboard as quick open would place it now. Both failures are ordinary answers with
// `ok` false and a text for the user, so the page need not treat them as rejected calls.
Json quickopen_preview(Application& app) {
    const auto display = quickopen_place_now(app);
    if (!display)
        return Json{{"ok", false}, {"error", "Nothing to show — the window is set to stay where it is."}};
    if (!quickopen_move_main(app, *display))
        return Json{{"ok", false}, {"error", "That monitor is no longer there."}};
    return Json{{"ok", true}};
}

}  // namespace

void window_commands_add(Router& router, Application& app) {
    router.add("opacity_set", [&app](const CommandCall& call) -> core::Result<Json> {
        core::CommandArgs args(call.args, call.name);
        // `required_any` rejects a missing patch but lets any type through; a patch that is not an
        // object changes no setting, and the caller still gets the state.
        const Json patch = CORVANTA_TRY(args.required_any("patch"));
        return opacity_set(app, patch);
    });
    router.add("opacity_status", [&app](const CommandCall&) -> core::Result<Json> { return opacity_state_json(app); });
    router.add("quickopen_status",
               [&app](const CommandCall&) -> core::Result<Json> { return quickopen_state_json(app); });
    router.add("quickopen_set", [&app](const CommandCall& call) -> core::Result<Json> {
        core::CommandArgs args(call.args, call.name);
        const Json patch = CORVANTA_TRY(args.required_any("patch"));
        return quickopen_set(app, patch);
    });
    router.add("quickopen_preview",
               [&app](const CommandCall&) -> core::Result<Json> { return quickopen_preview(app); });
    // Acts on the calling window and takes no label, so a popout cannot change another window
    // through it. Unlike in opacity_set, a level that is not a number rejects the call.
    router.add("popout_opacity", [&app](const CommandCall& call) -> core::Result<Json> {
        core::CommandArgs args(call.args, call.name);
        const double level = CORVANTA_TRY(args.required_f64("level"));
        // The window shell's own words for a window it does not know.
        if (!app.shell->window_exists(call.window))
            return core::fail("there is no window labelled " + call.window);
        return Json(popout_opacity_set(app, call.window, level));
    });
}

}  // namespace corvanta::app

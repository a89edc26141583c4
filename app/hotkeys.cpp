// Registering the application-wide shortcuts.
#include "app/hotkeys.hpp"

#include <fmt/format.h>

#include "app/application.hpp"
#include "app/opacity.hpp"
#include "app/quick_open.hpp"
#include "core/base/utf8.hpp"
#include "core/settings/settings.hpp"
#include "core/windows/shortcut.hpp"
#include "platform/hotkeys/hotkeys.hpp"

namespace corvanta::app {

namespace {

// Messages quote the text as the user wrote it, never the normal form.
ShortcutState shortcut_register(const std::string& text, platform::HotkeyHandler handler) {
    ShortcutState state{.hotkey = text};
    // Empty text means no shortcut is set: the state goes back unregistered and without an error.
    if (text.empty())
        return state;
    const auto normal = core::shortcut_parse(text);
    if (!normal.ok()) {
        // The parser's own message is passed on, and nothing is bound.
        state.error = normal.error();
        return state;
    }
    // The normal form is what gets bound; the state keeps the user's text.
    switch (platform::hotkey_bind(normal.value(), std::move(handler))) {
    case platform::HotkeyBind::Bound:
        state.registered = true;
        break;
    case platform::HotkeyBind::CannotParse:
        state.error = fmt::format("Corvanta cannot register \"{}\".", text);
        break;
    case platform::HotkeyBind::Taken:
        state.error = fmt::format("{} is already taken by something else on this machine.", text);
        break;
    case platform::HotkeyBind::NoX11:
        state.error = "Global shortcuts need an X11 session; this desktop runs Wayland.";
        break;
    }
    return state;
}

// A missing or non-string setting gives empty text, which shortcut_register takes as unset.
// Trimming makes a setting of blanks count as unset too.
std::string opacity_hotkey_text(const core::Json& settings) {
    const auto found = settings.find("opacityHotkey");
    if (found == settings.end() || !found->is_string())
        return {};
    return std::string(core::unicode_trim(found->get_ref<const std::string&>()));
}

}  // namespace

void hotkey_state_set(Locked<ShortcutState>& slot, ShortcutState state) {
    std::lock_guard lock(slot.lock);
    slot.value = std::move(state);
}

void hotkeys_register(Application& app) {
    // Old bindings go first, so a shortcut changed or cleared in the settings does not stay active
    // from an earlier run.
    platform::hotkeys_unregister_all();
    // Both shortcuts are read from one snapshot, so a settings change in between cannot mix old
    // and new values.
    const core::Json settings = app.state->settings->snapshot();
    const auto stored = settings.find("quickOpen");
    // The reader also takes null, and its result must hold a string "hotkey", which is read below
    // without a check.
    const core::Json quick = core::quickopen_settings_read(stored == settings.end() ? nullptr : &*stored);
    hotkey_state_set(app.state->quick_open,
                     shortcut_register(quick["hotkey"].get<std::string>(),
                                       [&app](platform::HotkeyPhase phase) { quickopen_hotkey_fired(app, phase); }));
    // Runs whatever the first registration gave, since a failure is only recorded in its slot.
    hotkey_state_set(app.state->opacity_shortcut,
                     shortcut_register(opacity_hotkey_text(settings),
                                       [&app](platform::HotkeyPhase phase) { opacity_hotkey_fired(app, phase); }));
}

}  // namespace corvanta::app

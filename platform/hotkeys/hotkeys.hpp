// Shortcuts that work while any program has the keyboard. One set per process; event-loop thread
// only, and handlers run there.
#pragma once

#include <functional>
#include <string>

namespace corvanta::platform {

enum class HotkeyPhase { Pressed, Released };
using HotkeyHandler = std::function<void(HotkeyPhase)>;

enum class HotkeyBind {
    Bound,
    CannotParse,  // the facility has no such key
    Taken,        // another program holds it
    NoX11,        // the session gives no program global keys (Wayland)
};

// Releases every shortcut this process holds.
void hotkeys_unregister_all();

// `normal` is a shortcut's normal form (Control+Shift+K).
HotkeyBind hotkey_bind(const std::string& normal, HotkeyHandler handler);

}  // namespace corvanta::platform

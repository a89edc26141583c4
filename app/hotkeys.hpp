// The two application-wide shortcuts, quick open and transparency: registered from the settings,
// with what each registration gave recorded for the pages. Event loop only.
#pragma once

#include "app/state.hpp"

namespace corvanta::app {

struct Application;

// Replaced whole under its lock, so a reader never sees one run's text with another's message.
void hotkey_state_set(Locked<ShortcutState>& slot, ShortcutState state);

// Drops every shortcut held, then registers both from the settings; one failing never stops the other.
void hotkeys_register(Application& app);

}  // namespace corvanta::app

// Fading windows: the alpha a level gives a window, the transparency state the pages see, the
// transparency shortcut and the level of one popped-out terminal. Event loop only.
#pragma once

#include <string>

#include "core/base/json.hpp"
#include "platform/hotkeys/hotkeys.hpp"
#include "platform/shell/shell.hpp"

namespace corvanta::app {

struct Application;

// 1 (or a level that is not finite) makes the window plain again; a window call that fails is
// ignored.
void window_alpha_set(platform::Shell& shell, const std::string& label, double level);

// {level, faded, hotkey, registered, error, min, max}.
core::Json opacity_state_json(Application& app);

// Flips the focused window, else the pinned popouts, else "main", between solid and the faded level.
void opacity_hotkey_fired(Application& app, platform::HotkeyPhase phase);

// Applies the clamped level to a registered popout, stores it in its entry and tells the
// dashboard and the popout; a label that is no popout only gets the clamped level back.
double popout_opacity_set(Application& app, const std::string& label, double level);

}  // namespace corvanta::app

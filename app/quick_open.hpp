// Quick open: the shortcut that brings the dashboard forward, onto a chosen monitor, and puts it
// away again when it is already in front. Event loop only.
#pragma once

#include <optional>

#include "core/base/json.hpp"
#include "core/windows/displays.hpp"
#include "platform/hotkeys/hotkeys.hpp"

namespace corvanta::app {

struct Application;

// The saved record in its normal form, read afresh.
core::Json quickopen_settings(Application& app);

// {hotkey, registered, error, quickOpen}.
core::Json quickopen_state_json(Application& app);

// The monitor the shortcut would put "main" on now; nothing for "stay".
std::optional<core::DisplayGeometry> quickopen_place_now(Application& app);

// Centres "main" in the display's work area; a maximised window already on it stays as it is, one
// elsewhere is maximised again there. False when "main" is gone or a window call fails.
bool quickopen_move_main(Application& app, const core::DisplayGeometry& display);

void quickopen_hotkey_fired(Application& app, platform::HotkeyPhase phase);

}  // namespace corvanta::app

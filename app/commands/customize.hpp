// The customization commands and the state they answer and send as "customize:changed".
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"

namespace corvanta::app {

void customize_commands_add(Router& router, Application& app);

// The handlers' bodies. customize_set answers {ok: false, error} for a patch that is no object
// and then stores nothing and sends nothing; otherwise the state sent, with `ok` appended.
core::Json customize_set(Application& app, const core::Json& patch);
// Makes and watches the user's root, rescans and sends the state; `ok` and `error` appended.
core::Json customize_reload(Application& app);

// The state from the stored packs and the settings value "customize". The settings lock is let go
// before the customization lock is taken.
core::Json customize_state_build(State& state);

// Sends the state to every window as "customize:changed" and gives it to the caller.
core::Json customize_changed_emit(Application& app);

// Scans both roots without the lock, then swaps the stored list: true when it changed.
bool customize_reload_packs(State& state);

}  // namespace corvanta::app

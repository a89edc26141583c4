// Browser tiles: the web views placed over the dashboard's tiles, where they may go, and the text
// of their pages.
#pragma once

#include <cstdint>
#include <string>

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::app {

void browser_commands_add(Router& router, Application& app);

// Event loop: nothing when `label` names an open view, else the page's message for it.
core::Result<void> browser_tile_find(Application& app, const std::string& label);

// "browser:state" to the dashboard: `label` first, then the change's keys in their order.
void browser_state_emit(Application& app, const std::string& label, const core::Json& change);

// The dashboard's zoom factor.
double browser_zoom_factor(State& state);

// The open-tile count: one more for an opened view, one fewer (never below zero) for a closed
// one; at zero the terminals' unfinished lines are dropped, since nothing looks for addresses.
void browser_tiles_opened(State& state);
void browser_tiles_closed(State& state);

// A port one of the dashboard's own servers listens on: no browser tile goes there on this machine.
void browser_port_refuse(State& state, std::uint16_t port);

// Whether a tile may load `address`: the address rule, and none of those ports.
bool browser_tile_may_go(State& state, const std::string& address);

}  // namespace corvanta::app

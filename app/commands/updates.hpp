// The update commands, the update loop, and the release notes packed into the program.
#pragma once

#include <string_view>

#include "app/application.hpp"
#include "core/updates/update_state.hpp"

namespace corvanta::app {

void update_commands_add(Router& router, Application& app);

// "update:status" to every window, then the menu's update item, from a copy of the state.
void update_status_publish(Application& app, const core::UpdateState& state);

// A check 20 seconds after the dashboard opens, then one every four hours, until the process ends.
boost::asio::awaitable<core::Result<void>> update_loop(Application& app);

// The packed notes text (generated at build time from the notes file).
std::string_view release_notes_text();

}  // namespace corvanta::app

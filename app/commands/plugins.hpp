// The plugin commands that read and steer the running plugins: the list with the widgets the host
// holds, the fold of a sidebar widget, and a widget's action handed to its plugin; and the save
// step the commands that change plugins end with.
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::app {

void plugin_commands_add(Router& router, Application& app);

core::Json plugins_list(Application& app);
core::Json plugins_collapsed(Application& app, const std::string& id, bool collapsed);
boost::asio::awaitable<core::Json> plugins_action(Application& app, std::string id, core::Json action);
boost::asio::awaitable<core::Result<core::Json>> plugins_action_call(Application& app, const CommandCall& call);

// Stores the saved choices, registers the global shortcuts again, answers {ok true, plugins}.
core::Json plugin_state_save(Application& app);

}  // namespace corvanta::app

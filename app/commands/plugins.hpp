// The plugin commands that read and steer the running plugins: the list with the widgets the host
// holds, the fold of a sidebar widget, a widget's action handed to its plugin, the changes of one
// plugin and the reload of all; and the save step the commands that change plugins end with.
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

// The changes of a known plugin and the reload of all; each answers the list reply, with the
// failure to report as its error.
boost::asio::awaitable<core::Json> plugins_enable(Application& app, std::string id, bool on);
boost::asio::awaitable<core::Json> plugins_settings(Application& app, std::string id, core::Json settings);
boost::asio::awaitable<core::Json> plugins_placement(Application& app, std::string id, std::string slot);
boost::asio::awaitable<core::Json> plugins_reload(Application& app);

// Stores the saved choices, registers the global shortcuts again, answers {ok true, plugins}.
core::Json plugin_state_save(Application& app);

}  // namespace corvanta::app

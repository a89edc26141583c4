// Linked plugin folders, a plugin author's working copies run where they are: link, unlink, the
// list of links, a new plugin written into an empty folder, and the restart a saved change starts.
#pragma once

#include <string>
#include <vector>

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::app {

void plugin_link_commands_add(Router& router, Application& app);

// The folders of the setting `pluginLinks`, in order.
std::vector<std::string> plugin_links_load(const State& state);

// Links the folder: the link reply (the list reply with id and path) or {ok false, error}.
boost::asio::awaitable<core::Json> plugin_link(Application& app, std::string source);
boost::asio::awaitable<core::Json> plugins_unlink(Application& app, std::string source);
core::Json plugins_links(Application& app);
boost::asio::awaitable<core::Json> plugins_new(Application& app, std::string source);

// A change saved in a linked folder: the plugins restart; restarts asked for while one runs
// become one more after it.
boost::asio::awaitable<void> plugins_relink_task(Application& app);

// Watches every linked folder that is there; at start-up, so that saves restart the plugins from
// the first one on.
boost::asio::awaitable<void> plugin_links_watch(Application& app);

}  // namespace corvanta::app

// Adding a plugin by hand and removing it: the dialog that points at a source, the review of what
// the source holds, the install of exactly what was reviewed, and the removal of an installed copy.
#pragma once

#include <string>

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::app {

void plugin_source_commands_add(Router& router, Application& app);

// The chosen path, or null when the dialog was cancelled; "zip" picks a file, anything else a folder.
boost::asio::awaitable<core::Json> plugins_pick(Application& app, std::string window, std::string kind);

// {ok true, plugin {…, digest, from, linkable}} or {ok false, error}; nothing is written.
boost::asio::awaitable<core::Json> plugins_inspect(Application& app, std::string source);

// Reads the source again, refuses another plugin or any change since the review, installs it and
// restarts the plugins; the list reply with id, version and replaced.
boost::asio::awaitable<core::Json> plugins_add(Application& app, std::string source, std::string id,
                                               std::string digest);

// Deletes the installed copy and restarts the plugins; the list reply with id and revertedToBuiltin.
boost::asio::awaitable<core::Json> plugins_uninstall(Application& app, std::string id);

}  // namespace corvanta::app

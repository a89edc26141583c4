// The project commands: discovery, the root and template folder dialogs, the name check, and
// creating, moving and deleting a project folder.
#pragma once

#include "app/application.hpp"
#include "host/base/blocking_await.hpp"

namespace corvanta::app {

void project_commands_add(Router& router, Application& app);

// The whole of project creation: the reply, after the settings patch it carries has been applied.
core::Json project_create_body(State& state, const core::Json& payload);

// The whole of a move, and of a delete: the reply, after the settings patch it carries has been
// applied. Disk work that holds a thread goes to `blocking`.
boost::asio::awaitable<core::Json> project_move_body(State& state, host::BlockingRun blocking, core::Json payload);
boost::asio::awaitable<core::Json> project_delete_body(State& state, host::BlockingRun blocking, core::Json payload);

}  // namespace corvanta::app

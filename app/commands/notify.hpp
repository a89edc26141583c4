// notify_show: a desktop notification for a page, whose click brings that page's window to the
// front and tells it which notification it was.
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::app {

void notify_commands_add(Router& router, Application& app);

// The handler's body: true once the notification is up, false when the system refused it.
boost::asio::awaitable<core::Result<core::Json>> notify_show(Application& app, const CommandCall& call);

// Event loop: the click on a notification of window `label`. Nothing when the window is gone.
void toast_activate(Application& app, const std::string& label, const core::Json& tag);

// Event loop: the click on a notification that belongs to no page (a plugin's): "main" comes forward.
void toast_activate_main(Application& app);

}  // namespace corvanta::app

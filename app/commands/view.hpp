// Tile view requests.
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::app {

void view_commands_add(Router& router, Application& app);

// The question to the window that draws the session; its answer, or null when no window draws
// it, the send fails, or 5 seconds pass without an answer.
boost::asio::awaitable<core::Result<core::Json>> view_ask(Application& app, const CommandCall& call);

}  // namespace corvanta::app

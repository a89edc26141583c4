// The Studio link as a background task of the dashboard.
#pragma once

#include "app/application.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::app {

// Binds the link's port, wires its callbacks to the known places, the output store and the
// dashboard's events, and fills the state record's link cell; a link that cannot bind is one
// error line and an empty cell, never a failure of the task.
boost::asio::awaitable<core::Result<void>> studio_link_start(Application& app);

}  // namespace corvanta::app

// The plugins' start-up behind the dashboard: what they keep and where they live, read before any
// plugin runs.
#pragma once

#include "host/base/awaitable.hpp"

#include "app/application.hpp"
#include "core/base/result.hpp"

namespace corvanta::app {

// Reads the saved per-plugin state, the installed and linked plugin folders and the plugins'
// stored data, then registers the global shortcuts again. Runs on the runtime; the disk is read
// on the blocking pool.
boost::asio::awaitable<core::Result<void>> services_start(Application& app);

}  // namespace corvanta::app

// The hook endpoint as a background task of the dashboard.
#pragma once

#include <cstdint>
#include <vector>

#include "app/application.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::app {

// Binds one of `ports` (the dashboard's are HOOK_PORTS) and publishes the handle in the state
// record; never fails itself, its failures are log lines.
boost::asio::awaitable<core::Result<void>> hook_endpoint_start(Application& app, std::vector<std::uint16_t> ports);

}  // namespace corvanta::app

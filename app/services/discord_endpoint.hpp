// The Discord mute endpoint as a service of the dashboard: started at start-up when a client id is
// configured, and on demand by the configure and connect commands.
#pragma once

#include <memory>

#include "app/application.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/discord/mute.hpp"

namespace corvanta::app {

// The record, made and published with the endpoint the first time; once it exists, the same
// record, with the endpoint bound again when its serving ended.
boost::asio::awaitable<core::Result<std::shared_ptr<host::DiscordMute>>> mute_endpoint_serve(Application& app);

// The start-up task: nothing without a client id; a failure is one WARN line.
boost::asio::awaitable<core::Result<void>> mute_endpoint_start(Application& app);

}  // namespace corvanta::app

// git_status: the status of many project folders, from an 8-second cache or from git.
#pragma once

#include <chrono>

#include "app/application.hpp"
#include "app/state.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::app {

inline constexpr std::chrono::seconds k_git_status_cache_ttl{8};

void registry_commands_add(Router& router, Application& app);

// The handler's body: {path: GitStatus} for `paths`, cache hits first, then fresh statuses.
boost::asio::awaitable<core::Result<core::Json>> git_status(State& state, core::Json args);

}  // namespace corvanta::app

// The usage service: each scan on the blocking pool, its answer handed back to the awaiting
// coroutine. The capability "claude.usage" of the plugin runtime is its caller.
#pragma once

#include <cstdint>
#include <memory>

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/usage/usage_store.hpp"

namespace corvanta::app {

// The scan's answer unchanged, or {"available": false} when the worker ends without one (it
// threw, or the pool dropped the job).
boost::asio::awaitable<core::Json> usage_scan_service(host::BlockingRun blocking,
                                                      std::shared_ptr<host::UsageStore> store, std::int64_t days);

// The same with the application's own store and blocking pool.
boost::asio::awaitable<core::Json> usage_scan_service(Application& app, std::int64_t days);

}  // namespace corvanta::app

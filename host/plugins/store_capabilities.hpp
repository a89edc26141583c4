// The storage and secrets kinds of the capability router, run after their permission passed.
#pragma once

#include <memory>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/capabilities.hpp"
#include "host/base/awaitable.hpp"
#include "host/plugins/capability_context.hpp"

namespace corvanta::host {

// `storage.get`, `storage.set`, `storage.keys`, `secrets.get` and `secrets.set` for one plugin.
// Saves, sealing and the probe run on the context's blocking pool.
boost::asio::awaitable<core::Result<core::Json>> store_capability(std::shared_ptr<CapabilityContext> context,
                                                                  core::CapabilityKind kind, std::string plugin_id,
                                                                  core::Json payload);

}  // namespace corvanta::host

// Bringing the plugins up: the runtime's start, which loads every enabled plugin one after
// another, the load of one plugin, and loading one running plugin again.
#pragma once

#include <memory>
#include <string>

#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/plugins/runtime.hpp"

namespace corvanta::host {

// Rescans, starts the supervisor when an enabled plugin has an accepted manifest, and loads those
// plugins in turn while it stays alive. A start failure is stored, announced and answered.
boost::asio::awaitable<core::Result<void>> runtime_start(std::shared_ptr<PluginRuntime> runtime);

// Announces the plugin's mount and sends its "load"; every outcome is recorded or announced.
boost::asio::awaitable<void> plugin_load(std::shared_ptr<PluginRuntime> runtime, std::string id);

// An enabled plugin taken out of the supervisor and loaded again with its current choices;
// nothing for one that is missing or switched off. Fails only when the supervisor cannot start.
boost::asio::awaitable<core::Result<void>> plugin_dispose(std::shared_ptr<PluginRuntime> runtime, std::string id);

}  // namespace corvanta::host

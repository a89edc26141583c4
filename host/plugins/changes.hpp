// Changing what the known plugins run with: switching one on or off, its setting values, its
// widget's slot, and the restart of the whole runtime. Each takes the runtime's change lock for its
// whole run, so two changes never interleave; each answers only the failure to report, and the
// caller saves the choices whatever the outcome.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/plugins/runtime.hpp"

namespace corvanta::host {

// One restart, shared by every caller that asked for it before it began.
struct RuntimeRestartRound {
    std::mutex lock;
    std::optional<core::Result<void>> outcome;
    std::vector<std::function<void(core::Result<void>)>> waiting;
};

// Saves `on` for the id; on: the supervisor started and the plugin (re)loaded, failing only when the
// supervisor cannot start; off: disposed, marked not loaded, its handles and tool calls dropped and
// "unmounted" announced, whatever the supervisor answered.
boost::asio::awaitable<core::Result<void>> plugin_enable_change(std::shared_ptr<PluginRuntime> runtime,
                                                                std::string id, bool on);

// Merges the values into the saved settings and reloads the plugin when it is on. Password values
// (by the manifest) are sealed in the plugin store and saved only as {"saved": true}; when they
// cannot be sealed they are not kept at all, and that is the failure.
boost::asio::awaitable<core::Result<void>> plugin_settings_change(std::shared_ptr<PluginRuntime> runtime,
                                                                  std::string id, core::Json settings);

// Saves a slot the manifest offers and reloads the plugin when it is on; an unknown plugin or slot
// changes nothing.
boost::asio::awaitable<core::Result<void>> plugin_placement_change(std::shared_ptr<PluginRuntime> runtime,
                                                                   std::string id, std::string slot);

// Stop, rescan, start. Restarts asked for while one is still waiting for the change lock are that
// one; asked while one runs, they become one more after it. Not for a holder of the change lock.
boost::asio::awaitable<core::Result<void>> runtime_restart(std::shared_ptr<PluginRuntime> runtime);

}  // namespace corvanta::host

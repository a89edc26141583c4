// Popped-out terminal windows: opening one from a tile, the registry of open ones, and what their
// moves and closing tell the dashboard. The session stays in the terminal registry throughout.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/application.hpp"

namespace corvanta::app {

using PopoutGeneration = std::shared_ptr<std::atomic<std::uint64_t>>;

// popout_open's body: a task on the runtime whose window work runs on the event loop.
boost::asio::awaitable<core::Result<core::Json>> popout_window_open(Application& app, const CommandCall& call);

// Installed on every popout window; event loop.
void popout_window_event(Application& app, const std::string& label, const PopoutGeneration& generation,
                         const platform::WindowEvent& event);

// The report 250 ms after a move or resize, dropped when a newer one has started meanwhile.
void popout_bounds_report(Application& app, const std::string& label, PopoutGeneration counter,
                          std::uint64_t generation);

// An unknown label changes nothing.
void popout_disposition_set(Application& app, const std::string& label, std::string_view word);

bool popout_registered(Application& app, const std::string& label);

// A copy of the stored payload, or nothing.
std::optional<core::Json> popout_payload(Application& app, const std::string& label);

// Changes the stored payload under the registry lock and answers its `instId` (null when absent);
// nothing, and no change, for an unknown label. `change` must not touch windows or send events.
std::optional<core::Json> popout_payload_update(Application& app, const std::string& label,
                                                const std::function<void(core::Json&)>& change);

// The `instId` member of a payload, null when absent.
core::Json popout_inst_id(const core::Json& payload);

}  // namespace corvanta::app

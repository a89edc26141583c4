// The tool server's way to the dashboard: find it through the bridge file, send one request
// line, read one answer line, all within the request's time limit.
#pragma once

#include <filesystem>

#include <boost/asio/io_context.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/mcp/bridge_wire.hpp"

namespace corvanta::host {

inline constexpr const char* bridge_not_running =
    "Corvanta is not running (no bridge handshake found). Start Corvanta and try again.";

// CORVANTA_BRIDGE_FILE when it is set, else "bridge.json" in the application-data folder.
std::filesystem::path bridge_file_path();

// Runs the exchange on `io`, which nothing else uses meanwhile, and answers what the dashboard
// sent, or the failure text. One connection per call; nothing is kept afterwards.
core::Result<core::Json> bridge_call(boost::asio::io_context& io, const core::BridgeCall& call,
                                     const std::filesystem::path& bridge_file);

}  // namespace corvanta::host

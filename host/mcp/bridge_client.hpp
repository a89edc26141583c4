// The tool server's way to the dashboard: find it through the bridge file, send one request
// line, read one answer line, all within the request's time limit.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/mcp/bridge_wire.hpp"

namespace corvanta::host {

inline constexpr const char* bridge_not_running =
    "Corvanta is not running (no bridge handshake found). Start Corvanta and try again.";

// CORVANTA_BRIDGE_FILE when it is set, else "bridge.json" in the application-data folder.
std::filesystem::path bridge_file_path();

// What the dashboard sent, or the failure text.
using BridgeDone = std::function<void(core::Result<core::Json>)>;

// One exchange in flight.
class BridgeExchange {
public:
    struct State;
    explicit BridgeExchange(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Closes the connection; `done` is then never called. Call it on the exchange's executor.
    void abandon();

private:
    std::shared_ptr<State> m_state;
};

// Starts the exchange on `executor`, which runs one handler at a time (one thread or a strand);
// `done` is called there exactly once unless the exchange is abandoned first. One connection per
// call; nothing is kept afterwards.
BridgeExchange bridge_call(const boost::asio::any_io_executor& executor, const core::BridgeCall& call,
                           const std::filesystem::path& bridge_file, BridgeDone done);

}  // namespace corvanta::host

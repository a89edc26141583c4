// The hook endpoint: HTTP on 127.0.0.1, one route, every checked post answered alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/hooks/hook_state.hpp"

#include <boost/asio/any_io_executor.hpp>

namespace corvanta::host {

// The headers a post is judged by; none when the request did not carry one.
struct HookPostHeaders {
    std::optional<std::string_view> origin;
    std::optional<std::string_view> host;
    std::optional<std::string_view> token;
    std::optional<std::string_view> tile;
};

// Applies an accepted post to the tile's entry and notifies; anything refused or ignored changes
// nothing. `port` is the one the endpoint is bound to, for the Host check.
void hook_post_handle(HookState& state, std::uint16_t port, const HookPostHeaders& headers, std::string_view body);

struct HookServerStart {
    std::vector<std::uint16_t> ports;  // tried in this order, after the saved port's exchange
    std::filesystem::path port_file;
    std::function<void(const std::string&)> notify;
    std::function<bool(const std::string&)> tile_known;
    BlockingRun blocking;  // the port file is read and written here
    // Offered the handle after the bind; keeps the first one it was given.
    std::function<void(std::shared_ptr<HooksHandle>)> publish;
};

// Reads or makes the token, binds the first free port, serves there for the rest of the run and
// publishes the handle. Every failure ends in a log line.
boost::asio::awaitable<void> hooks_server_start(boost::asio::any_io_executor executor, HookServerStart start);

}  // namespace corvanta::host

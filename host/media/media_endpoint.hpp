// The loopback media endpoint: video and sound of the asset scope, and of the names another part
// answers, over plain HTTP on 127.0.0.1, for the webview's media player, which refuses every
// custom scheme.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "host/base/blocking_await.hpp"
#include "host/media/media_file.hpp"
#include "platform/shell/asset_scope.hpp"

namespace corvanta::host {

// Answers the address form "/<name>?k=<key>" once the key has passed: the path "/<name>" as sent
// and the first Range value. Runs on the blocking pool.
using MediaNamedAnswer =
    std::function<MediaFileAnswer(std::string_view path, std::optional<std::string_view> range)>;

struct MediaEndpointStart {
    std::shared_ptr<const platform::AssetScope> scope;
    MediaNamedAnswer named;  // unset, every name is 404
    BlockingRun blocking;  // files are opened and their bytes sent here
    std::chrono::milliseconds idle{10'000};   // a connection with no request under way
    std::chrono::milliseconds stall{60'000};  // a reader that takes none of an answer's bytes
};

struct MediaEndpointAddress {
    std::uint16_t port = 0;
    std::string key;  // 48 lower-case hexadecimal characters, new every run
    // "http://127.0.0.1:PORT/KEY": a file's address is this, "/" and its percent-encoded path.
    std::string base() const;
};

// Binds a port the system picks, makes the key and serves on `io` for the rest of the run.
// Nothing, after one error line, when no port could be had. Requests are never logged.
std::optional<MediaEndpointAddress> media_endpoint_start(boost::asio::io_context& io, MediaEndpointStart start);

}  // namespace corvanta::host

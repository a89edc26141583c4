// The dashboard's end of the bridge: listens on the bridge socket, publishes it and its token in
// the bridge file, checks each request's token and hands the verb to the handler.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::host {

// Called exactly once with the answer object (without `id`), from any thread.
using BridgeAnswer = std::function<void(core::Json)>;
// Shared by every connection and called concurrently: the verb, its parameters, the answer's way back.
using BridgeHandler = std::function<void(std::string verb, core::Json params, BridgeAnswer answer)>;

// What one peer may hold of the dashboard. Every peer is this user's, but an agent that misbehaves
// must not use up the dashboard's descriptors or memory, nor keep other agents out.
struct BridgeLimits {
    // Connections open at once. A newcomer over the cap takes the place of the oldest connection
    // that has not shown the token yet; when every one has, the newcomer is closed at once.
    std::size_t connections = 64;
    // From the connection until a request with the right token has been read.
    std::chrono::milliseconds before_token{10000};
    // After an answer, until the next request line; never while the handler is working.
    std::chrono::milliseconds between_requests{60000};
};

class BridgeServer {
public:
    struct Impl;

    // Listens on `endpoint`, then writes `bridge_file` (atomically, 0600), then accepts on `io`.
    // The first failure is the error; nothing is left published after one.
    static core::Result<std::shared_ptr<BridgeServer>> start(boost::asio::io_context& io, BridgeHandler handler,
                                                             const std::string& endpoint,
                                                             const std::filesystem::path& bridge_file,
                                                             BridgeLimits limits = {});
    ~BridgeServer();

    // At exit: removes the bridge file while it still holds this run's token, and the socket's
    // name, so that tool servers see that no dashboard runs. Connections already open go on.
    void unpublish();

    const std::string& token() const;
    const std::string& endpoint() const;

private:
    explicit BridgeServer(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvanta::host

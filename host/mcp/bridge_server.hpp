// The dashboard's end of the bridge: listens on the bridge socket, publishes it and its token in
// the bridge file, checks each request's token and hands the verb to the handler.
#pragma once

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

class BridgeServer {
public:
    struct Impl;

    // Listens on `endpoint`, then writes `bridge_file` (atomically, 0600), then accepts on `io`.
    // The first failure is the error; nothing is left published after one.
    static core::Result<std::shared_ptr<BridgeServer>> start(boost::asio::io_context& io, BridgeHandler handler,
                                                             const std::string& endpoint,
                                                             const std::filesystem::path& bridge_file);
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

// `start` with the socket in the runtime folder and "bridge.json" in `data_dir`; failures are
// logged as "the bridge is unavailable: …" and answer nothing.
std::shared_ptr<BridgeServer> bridge_start(boost::asio::io_context& io, BridgeHandler handler,
                                           const std::filesystem::path& data_dir);

}  // namespace corvanta::host

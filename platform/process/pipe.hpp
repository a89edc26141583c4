// The bridge's local byte stream in place of a named pipe: a Unix stream socket in the runtime
// folder (0700), the socket itself 0600, and both ends checking that the peer is the same user.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without it

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "core/base/result.hpp"

namespace corvanta::platform {

// One connection, read and written through Asio's stream operations.
using PipeStream = boost::asio::local::stream_protocol::socket;

// Where an endpoint called `name` lives: the socket of that name in the runtime folder.
core::Result<std::string> pipe_endpoint(std::string_view name);

class PipeListener {
public:
    // Fails when a live process already serves `endpoint`; a socket left behind by a process that
    // ended (nobody accepts on it) is replaced.
    static core::Result<std::unique_ptr<PipeListener>> create(const boost::asio::any_io_executor& executor,
                                                              const std::string& endpoint);
    ~PipeListener();
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    // The next client of this user; clients of other users are closed unserved and skipped. A
    // failure means no client will be accepted any more.
    boost::asio::awaitable<core::Result<PipeStream>> accept();

    // Removes the socket's name when it still names this listener, so that no client finds it.
    void unpublish();

    const std::string& endpoint() const { return m_endpoint; }

private:
    struct Impl;
    explicit PipeListener(std::unique_ptr<Impl> impl, std::string endpoint);
    std::unique_ptr<Impl> m_impl;
    std::string m_endpoint;
};

// Connects `stream` to `endpoint`, which must be served by this user. The error is the system's
// sentence. Closing the stream meanwhile ends the attempt.
boost::asio::awaitable<core::Result<void>> pipe_connect(PipeStream& stream, const std::string& endpoint);

// Where the endpoint called `name` would be, without creating the runtime folder.
std::string pipe_endpoint_path(std::string_view name);

// The system's sentence for an error of a stream operation.
std::string pipe_error_text(const boost::system::error_code& error);

}  // namespace corvanta::platform

// The supervisor's HTTP surface on the loopback interface: POST "/cmd" and GET "/events", each
// carrying the start's token; nothing else is served.
#pragma once

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "supervisor/supervisor.hpp"

namespace corvanta::supervisor {

// Serves the connections `acceptor` (already listening) takes, on `io`'s one thread, which is also
// the thread every plugin runs on.
void http_serve(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& acceptor, Supervisor& supervisor,
                std::string token);

}  // namespace corvanta::supervisor

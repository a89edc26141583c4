// The accepting side shared by our local HTTP servers: 127.0.0.1 only, each connection on a strand
// of its own, a cap on how many are open, and a pause when the process runs out of descriptors.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

namespace corvanta::host {

using Strand = boost::asio::strand<boost::asio::any_io_executor>;

// Listening on 127.0.0.1:`port`; nothing when that port cannot be had.
std::optional<boost::asio::ip::tcp::acceptor> loopback_listen(const boost::asio::any_io_executor& executor,
                                                              std::uint16_t port);

using ConnectionServe = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

// Accepts, from now until the acceptor fails for good, each connection served on a strand of its
// own. A connection beyond `limit` open ones (counted in `open`, which `serve` gives back when its
// connection ends) is closed at once.
void connections_serve(boost::asio::ip::tcp::acceptor acceptor, std::atomic<std::size_t>& open, std::size_t limit,
                       ConnectionServe serve);

}  // namespace corvanta::host

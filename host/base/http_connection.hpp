// The steps every keep-alive connection of our local HTTP servers takes: waiting for the next
// request, telling what a request the parser refused gets, and ending after a refusal.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/system/error_code.hpp>

namespace corvanta::host {

// The first bytes of the next request, unless some are buffered already; false when the peer went
// away or stayed silent for `idle`.
boost::asio::awaitable<bool> http_request_arrives(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                                  std::chrono::steady_clock::duration idle);

// What a request the parser refused gets, or nothing when the peer only went away or was silent.
std::optional<boost::beast::http::status> http_parse_refusal(const boost::system::error_code& error);

// After an answer that ends the connection: unread bytes left at close would reset it before the
// peer reads the answer, so they are taken in (and dropped) until the peer closes or time runs out.
boost::asio::awaitable<void> http_drain_after_answer(boost::beast::tcp_stream& stream,
                                                     boost::beast::flat_buffer& buffer);

}  // namespace corvanta::host

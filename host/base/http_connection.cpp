/*
 * Looks after a keep-alive connection around its requests: bytes read while waiting are left in
 * the caller's buffer for the parser, and an error from that parser becomes a status to answer
 * with, or none. The drain then ends a connection whose last answer is already written.
 */
#include "host/base/http_connection.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>

namespace corvanta::host {

namespace asio = boost::asio;
namespace http = boost::beast::http;

asio::awaitable<bool> http_request_arrives(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                           std::chrono::steady_clock::duration idle) {
    if (buffer.size() > 0)
        co_return true;
    boost::system::error_code error;
    stream.expires_after(idle);
    const std::size_t got =
        co_await stream.async_read_some(buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, error));
    // Silence past `idle` ends the read with the stream's time-out error, so it comes out here
    // just as a closed peer does.
    if (error)
        co_return false;
    buffer.commit(got);
    co_return true;
}

std::optional<http::status> http_parse_refusal(const boost::system::error_code& error) {
    // Parser errors share one category, which sets them apart from socket errors such as a reset;
    // the two that mean the peer closed are in it too and are excluded by name.
    if (error.category() != http::make_error_code(http::error::bad_target).category() ||
        error == http::error::end_of_stream || error == http::error::partial_message)
        return std::nullopt;
    if (error == http::error::body_limit)
        return http::status::payload_too_large;
    if (error == http::error::header_limit)
        return http::status::request_header_fields_too_large;
    return http::status::bad_request;
}

asio::awaitable<void> http_drain_after_answer(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer) {
    boost::system::error_code error;
    // Only the sending side is shut, so the peer sees the answer end while its bytes can still be
    // read.
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, error);
    for (error = {}; !error;) {
        // Nothing read is committed, so the buffer does not grow however much the peer sends.
        buffer.clear();
        co_await stream.async_read_some(buffer.prepare(65536), asio::redirect_error(asio::use_awaitable, error));
    }
}

}  // namespace corvanta::host

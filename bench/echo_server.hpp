// The floor's server of the loopback benchmarks: a bare Beast server on the benchmark's own
// runtime, keep-alive, answering every request with its own body or a fixed one.
#pragma once

#include <string>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace corvanta::bench {

// `answer` empty: each request's body comes back ("{}" for none).
inline boost::asio::awaitable<void> echo_connection(boost::asio::ip::tcp::socket socket, std::string answer) {
    namespace http = boost::beast::http;
    boost::beast::tcp_stream stream(std::move(socket));
    boost::beast::flat_buffer buffer;
    for (;;) {
        boost::system::error_code error;
        http::request<http::string_body> request;
        co_await http::async_read(stream, buffer, request,
                                  boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error)
            co_return;
        http::response<http::string_body> response{http::status::ok, request.version()};
        response.set(http::field::content_type, "application/json");
        response.body() = !answer.empty() ? answer : request.body().empty() ? "{}" : request.body();
        response.keep_alive(true);
        response.prepare_payload();
        co_await http::async_write(stream, response, boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error)
            co_return;
    }
}

inline boost::asio::awaitable<void> echo_accept(boost::asio::ip::tcp::acceptor acceptor, std::string answer = {}) {
    for (;;) {
        boost::system::error_code error;
        auto socket =
            co_await acceptor.async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error)
            co_return;
        socket.set_option(boost::asio::ip::tcp::no_delay(true), error);
        boost::asio::co_spawn(acceptor.get_executor(), echo_connection(std::move(socket), answer),
                              boost::asio::detached);
    }
}

}  // namespace corvanta::bench

// One accept task and one task per keep-alive connection, all on one thread: plugin code is not
// thread-safe, and the host sends one poll and a few commands at a time.
#include "supervisor/http_server.hpp"

#include <sodium.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace corvanta::supervisor {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A header past this limit makes the parser fail with `header_limit`, which `connection_serve`
// answers with 413 before closing.
constexpr std::uint32_t k_header_limit = 16 * 1024;
// A load carries the plugin's main file (at most 512 KiB) escaped as JSON.
constexpr std::uint64_t k_body_limit = 8 * 1024 * 1024;
// Compared with `Server::connections`: while 32 are open, a further connection is accepted and
// closed at once, without an answer.
constexpr std::size_t k_connection_limit = 32;
// Granted afresh three times per request: for the first header on a connection, for the rest of
// the request after its header, and for writing the answer.
constexpr std::chrono::seconds k_request_time{30};
// The host keeps its connections for reuse; closing them soon would race its next request.
constexpr std::chrono::seconds k_idle_time{300};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// State shared by the accept loop and the connection coroutines, each holding it through a
// `shared_ptr`. The supervisor is only referenced, so it must outlive them all. The plain counter
// needs no lock because everything runs on one thread.
struct Server {
    Supervisor& supervisor;
    std::string token;
    std::size_t connections = 0;
};

// Leaves the body length unset: `connection_serve` calls `prepare_payload` on each answer before
// writing it.
Response json_answer(unsigned version, http::status status, std::string body) {
    Response response{status, version};
    response.set(http::field::content_type, "application/json");
    response.body() = std::move(body);
    return response;
}

// Passing the reason through `Json` quotes and escapes it, so a quotation mark in it cannot break
// the hand-built object around it.
Response refusal(unsigned version, http::status status, std::string_view why) {
    return json_answer(version, status, "{\"ok\":false,\"error\":" + Json(std::string(why)).dump() + "}");
}

// The sizes are compared first because `sodium_memcmp` reads the same number of bytes from both
// sides. Its running time does not depend on where the bytes differ.
bool token_matches(const Server& server, const Request& request) {
    auto found = request.find("x-corvanta-plugin-token");
    if (found == request.end())
        return false;
    const auto given = found->value();
    return given.size() == server.token.size() &&
           sodium_memcmp(given.data(), server.token.data(), server.token.size()) == 0;
}

// Origin and token are checked before the path, so a request without the token gets 401 whether or
// not its path exists.
Response answer(Server& server, const Request& request) {
    const unsigned version = request.version();
    // A page in a browser may reach a loopback port; nothing it sends is taken.
    if (request.find(http::field::origin) != request.end())
        return refusal(version, http::status::forbidden, "requests from web pages are refused");
    if (!token_matches(server, request))
        return refusal(version, http::status::unauthorized, "the request does not carry the supervisor's token");
    std::string_view target(request.target().data(), request.target().size());
    // Only the path decides the route: "/events?since=4" is handled as "/events".
    if (auto query = target.find('?'); query != std::string_view::npos)
        target = target.substr(0, query);
    if (target == "/cmd") {
        if (request.method() != http::verb::post)
            return refusal(version, http::status::method_not_allowed, "commands are posted");
        // The command runs to its return right here, so other connections and plugins wait for it.
        // The HTTP status is 200 whatever the returned body says.
        return json_answer(version, http::status::ok, server.supervisor.command(request.body()));
    }
    if (target == "/events") {
        if (request.method() != http::verb::get)
            return refusal(version, http::status::method_not_allowed, "events are fetched with GET");
        return json_answer(version, http::status::ok, server.supervisor.events_take());
    }
    return refusal(version, http::status::not_found, "no such path");
}

// Gives back the place `accept_loop` took, however the coroutine ends. It holds its own
// `shared_ptr`, so the counter still exists when the destructor runs.
struct Counted {
    std::shared_ptr<Server> server;
    ~Counted() { --server->connections; }
};

asio::awaitable<void> connection_serve(std::shared_ptr<Server> shared, tcp::socket socket) {
    // Declared before the stream, so it is destroyed after it: the place becomes free only once
    // the socket is gone.
    Counted counted{shared};
    Server& server = *shared;
    beast::tcp_stream stream(std::move(socket));
    // Lives across requests, because a read may bring in the start of the next request, and those
    // bytes must still be there on the next pass.
    beast::flat_buffer buffer;
    boost::system::error_code error;
    for (bool first = true;; first = false) {
        stream.expires_after(first ? k_request_time : k_idle_time);
        // A Beast parser handles one message, so every request gets a new one with its limits set
        // again.
        http::request_parser<http::string_body> parser;
        parser.header_limit(k_header_limit);
        parser.body_limit(k_body_limit);
        // The idle wait and the request share one read; the request's own time starts with its header.
        co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
        if (!error) {
            stream.expires_after(k_request_time);
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
        }
        if (error) {
            // True only for errors of Beast's HTTP category, so timeouts and socket errors end the
            // connection silently. The two excluded codes mean that the peer closed, between
            // requests or in the middle of one.
            const bool refused = error.category() == http::make_error_code(http::error::bad_target).category() &&
                                 error != http::error::end_of_stream && error != http::error::partial_message;
            if (refused) {
                const bool too_large = error == http::error::body_limit || error == http::error::header_limit;
                // 11 stands for HTTP/1.1, used because a request that failed to parse may have no
                // version to copy.
                Response response = refusal(11, too_large ? http::status::payload_too_large : http::status::bad_request,
                                            too_large ? "the request is too large" : "the request is not HTTP");
                // After a failed parse nobody knows where the next request would begin, so the
                // connection cannot be reused.
                response.keep_alive(false);
                response.prepare_payload();
                co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
            }
            break;
        }
        const Request& request = parser.get();
        Response response = answer(server, request);
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        stream.expires_after(k_request_time);
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
        // `need_eof` is true when the answer was not keep-alive, and then closing the connection
        // is part of the answer.
        if (error || response.need_eof())
            break;
    }
    // The overload with an error code is used because the peer may already be gone, and that must
    // not throw.
    stream.socket().shutdown(tcp::socket::shutdown_both, error);
    stream.close();
}

// Runs until the acceptor is cancelled or closed, which shows as `operation_aborted`; other accept
// errors only skip that one connection.
asio::awaitable<void> accept_loop(std::shared_ptr<Server> server, tcp::acceptor& acceptor) {
    for (;;) {
        boost::system::error_code error;
        tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
        if (error == asio::error::operation_aborted)
            co_return;
        if (error)
            continue;
        if (server->connections >= k_connection_limit) {
            socket.close(error);
            continue;
        }
        // Counted before the coroutine is spawned, so the next limit check includes it even if it
        // has not started yet.
        ++server->connections;
        asio::co_spawn(acceptor.get_executor(), connection_serve(server, std::move(socket)), asio::detached);
    }
}

}  // namespace

// Returns at once; serving happens while `io` runs. `acceptor` and `supervisor` are kept by
// reference and must outlive the coroutines, while the token is moved into the shared state.
void http_serve(asio::io_context& io, tcp::acceptor& acceptor, Supervisor& supervisor, std::string token) {
    auto server = std::make_shared<Server>(Server{supervisor, std::move(token)});
    asio::co_spawn(io, accept_loop(server, acceptor), asio::detached);
}

}  // namespace corvanta::supervisor

// One accept task and one task per connection, each on a strand of its own. The checks that need
// no disk come first, on the connection's strand; opening the file and every send of its bytes
// (sendfile, which reads the disk) run on the blocking pool, and a full socket is waited on here.
#include "host/media/media_endpoint.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "core/base/token.hpp"
#include "core/media/media_request.hpp"
#include "host/base/http_connection.hpp"
#include "host/base/loopback_listener.hpp"
#include "host/log/log.hpp"
#include "host/media/media_file.hpp"
#include "platform/base/random.hpp"
#include "platform/base/secure_compare.hpp"
#include "platform/base/self.hpp"

namespace corvanta::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* k_target = "corvanta_host::media";
constexpr std::uint32_t k_header_limit = 16 * 1024;
constexpr std::size_t k_connection_limit = 64;
constexpr std::chrono::seconds k_request_time{10};
// One job on the blocking pool sends at most this much, so a fast reader of a long video does
// not hold a blocking thread for the whole file.
constexpr std::size_t k_send_chunk = 8 * 1024 * 1024;

using Request = http::request<http::empty_body>;
using Response = http::response<http::empty_body>;

struct Endpoint {
    MediaEndpointStart start;
    std::uint16_t port = 0;
    std::string key;
    std::atomic<std::size_t> connections{0};
};

struct ConnectionCount {
    Endpoint& endpoint;
    ~ConnectionCount() { endpoint.connections.fetch_sub(1); }
};

std::string key_make() {
    std::array<std::uint8_t, core::token_bytes> bytes{};
    platform::random_fill(bytes);
    return core::hex_lower(bytes);
}

std::optional<std::string_view> header(const Request& request, http::field name) {
    const auto found = request.find(name);
    if (found == request.end())
        return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

// Several Range fields read as one list, as HTTP combines repeated fields: a list is several
// ranges, and those are answered with the whole file.
std::optional<std::string> range_of(const Request& request) {
    std::optional<std::string> joined;
    const auto [begin, end] = request.equal_range(http::field::range);
    for (auto at = begin; at != end; ++at) {
        const std::string_view value(at->value().data(), at->value().size());
        joined = joined ? *joined + ", " + std::string(value) : std::string(value);
    }
    return joined;
}

// The first Range field alone, for the names: they read one range and no list.
std::optional<std::string> range_first(const Request& request) {
    if (auto value = header(request, http::field::range))
        return std::string(*value);
    return std::nullopt;
}

Response response_of(const core::MediaHead& head, unsigned version, bool keep_alive) {
    Response response{static_cast<http::status>(head.status), version};
    if (!head.mime.empty())
        response.set(http::field::content_type, head.mime);
    for (const auto& [name, value] : head.headers)
        response.insert(beast::string_view(name.data(), name.size()), value);
    // A named answer without a body may say nothing of its length; on a kept connection it must.
    if (response.find(http::field::content_length) == response.end())
        response.content_length(head.length);
    response.keep_alive(keep_alive);
    return response;
}

Response refused(http::status status, unsigned version, bool keep_alive) {
    core::MediaHead head = core::media_not_found();
    head.status = static_cast<int>(status);
    if (status == http::status::method_not_allowed)
        head.headers.emplace_back("Allow", "GET, HEAD");
    return response_of(head, version, keep_alive);
}

struct Wanted {
    std::string path;    // a file of the scope, decoded; or "/<name>" as sent
    bool named = false;  // answered by `MediaEndpointStart::named`
};

// What a request gets before any file is looked at: a refusal, or what it asks for.
std::variant<http::status, Wanted> request_check(const Endpoint& endpoint, const Request& request) {
    if (header(request, http::field::origin) ||
        !core::media_host_allowed(header(request, http::field::host), endpoint.port))
        return http::status::forbidden;
    const std::string_view raw(request.target().data(), request.target().size());
    std::string key;
    Wanted wanted;
    if (auto named = core::media_named_read(raw)) {
        key = std::move(named->key);
        wanted = {std::move(named->path), true};
    } else if (auto target = core::media_target_read(raw)) {
        key = std::move(target->key);
        wanted = {std::move(target->path), false};
    } else {
        return http::status::not_found;
    }
    // Whether the key or the path is wrong, the answer is the same.
    if (!platform::secret_equal(key, endpoint.key))
        return http::status::not_found;
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return http::status::method_not_allowed;
    return wanted;
}

struct StallWatch {
    tcp::socket* socket = nullptr;
    bool waiting = true;
    bool stalled = false;
};

// Until the socket takes bytes again; false when it failed or took none for `stall`.
asio::awaitable<bool> writable_wait(tcp::socket& socket, std::chrono::milliseconds stall) {
    auto watch = std::make_shared<StallWatch>(StallWatch{&socket});
    asio::steady_timer timer(co_await asio::this_coro::executor, stall);
    // The timer's handler runs on this connection's strand: it sees `waiting` as the wait left it.
    timer.async_wait([watch](boost::system::error_code error) {
        if (error || !watch->waiting)
            return;
        watch->stalled = true;
        boost::system::error_code ignored;
        watch->socket->cancel(ignored);
    });
    boost::system::error_code error;
    co_await socket.async_wait(tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, error));
    watch->waiting = false;
    timer.cancel();
    co_return !error && !watch->stalled;
}

asio::awaitable<bool> body_send(const Endpoint& endpoint, tcp::socket& socket,
                                std::shared_ptr<const platform::ServedFile> file, std::uint64_t offset,
                                std::uint64_t length) {
    boost::system::error_code error;
    socket.native_non_blocking(true, error);
    if (error)
        co_return false;
    const int fd = socket.native_handle();
    while (length > 0) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, k_send_chunk));
        auto sending = blocking_await<std::size_t>(endpoint.start.blocking,
                                                   [file, fd, offset, count] { return file->send_to(fd, offset, count); });
        auto sent = co_await std::move(sending);
        if (!sent)
            co_return false;
        if (*sent == 0) {
            auto waiting = writable_wait(socket, endpoint.start.stall);
            if (!co_await std::move(waiting))
                co_return false;
            continue;
        }
        offset += *sent;
        length -= *sent;
    }
    co_return true;
}

// Bytes held in memory, in parts, each of which the reader must take within `stall`.
asio::awaitable<bool> bytes_send(const Endpoint& endpoint, beast::tcp_stream& stream,
                                 std::shared_ptr<const std::string> bytes, std::uint64_t offset, std::uint64_t length) {
    constexpr std::size_t part = 256 * 1024;
    boost::system::error_code error;
    while (length > 0) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, part));
        stream.expires_after(endpoint.start.stall);
        co_await asio::async_write(stream, asio::buffer(bytes->data() + offset, count),
                                   asio::redirect_error(asio::use_awaitable, error));
        if (error)
            co_return false;
        offset += count;
        length -= count;
    }
    stream.expires_never();
    co_return true;
}

asio::awaitable<void> connection_serve(std::shared_ptr<Endpoint> endpoint, tcp::socket socket) {
    ConnectionCount counted{*endpoint};
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    boost::system::error_code error;
    for (;;) {
        if (!co_await http_request_arrives(stream, buffer, endpoint->start.idle))
            break;
        stream.expires_after(k_request_time);
        http::request_parser<http::empty_body> parser;
        parser.header_limit(k_header_limit);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            if (auto status = http_parse_refusal(error)) {
                Response answer = refused(*status, 11, false);
                co_await http::async_write(stream, answer, asio::redirect_error(asio::use_awaitable, error));
                co_await http_drain_after_answer(stream, buffer);
            }
            break;
        }
        const Request& request = parser.get();
        const unsigned version = request.version();
        const bool keep_alive = request.keep_alive();
        auto checked = request_check(*endpoint, request);
        if (auto* status = std::get_if<http::status>(&checked)) {
            Response answer = refused(*status, version, keep_alive);
            co_await http::async_write(stream, answer, asio::redirect_error(asio::use_awaitable, error));
            if (error || !keep_alive)
                break;
            continue;
        }
        const bool with_body = request.method() == http::verb::get;
        auto answering = blocking_await<MediaFileAnswer>(
            endpoint->start.blocking, [scope = endpoint->start.scope, named = endpoint->start.named,
                                       wanted = std::get<Wanted>(std::move(checked)), range = range_of(request),
                                       first = range_first(request)] {
                if (!wanted.named)
                    return media_file_answer(*scope, wanted.path, range);
                return named ? named(wanted.path, first) : MediaFileAnswer{core::media_not_found(), nullptr};
            });
        auto answered = co_await std::move(answering);
        MediaFileAnswer answer = answered ? std::move(*answered) : MediaFileAnswer{core::media_not_found(), nullptr};

        Response response = response_of(answer.head, version, keep_alive);
        http::response_serializer<http::empty_body> serializer{response};
        stream.expires_after(endpoint->start.stall);
        co_await http::async_write_header(stream, serializer, asio::redirect_error(asio::use_awaitable, error));
        if (error)
            break;
        stream.expires_never();
        if (with_body && answer.file && answer.head.length > 0) {
            auto sending = body_send(*endpoint, stream.socket(), answer.file, answer.head.offset, answer.head.length);
            if (!co_await std::move(sending))
                break;
        } else if (with_body && answer.bytes && answer.head.length > 0) {
            auto sending = bytes_send(*endpoint, stream, answer.bytes, answer.head.offset, answer.head.length);
            if (!co_await std::move(sending))
                break;
        }
        if (!keep_alive)
            break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_both, error);
    stream.close();
}

}  // namespace

std::string MediaEndpointAddress::base() const { return "http://127.0.0.1:" + std::to_string(port) + "/" + key; }

std::optional<MediaEndpointAddress> media_endpoint_start(asio::io_context& io, MediaEndpointStart start) {
    // A reader that hangs up mid-answer must fail the send, not end the process.
    platform::broken_pipe_ignore();
    auto acceptor = loopback_listen(io.get_executor(), 0);
    boost::system::error_code error;
    const std::uint16_t port = acceptor ? acceptor->local_endpoint(error).port() : 0;
    if (!acceptor || error || port == 0) {
        log_error(k_target, "the media endpoint could not listen on 127.0.0.1; video and sound use the asset scheme");
        return std::nullopt;
    }
    auto endpoint = std::make_shared<Endpoint>();
    endpoint->start = std::move(start);
    endpoint->port = port;
    endpoint->key = key_make();
    connections_serve(std::move(*acceptor), endpoint->connections, k_connection_limit,
                      [endpoint](tcp::socket socket) { return connection_serve(endpoint, std::move(socket)); });
    log_info(k_target, "media endpoint listening on 127.0.0.1:{}", port);
    return MediaEndpointAddress{port, endpoint->key};
}

}  // namespace corvanta::host

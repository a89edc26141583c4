// One accept task and one task per connection, each on a strand of its own. A connection holds at
// most the header and body limits; a request has ten seconds, an idle keep-alive thirty.
#include "host/hooks/hook_server.hpp"

#include <atomic>
#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "host/base/http_connection.hpp"
#include "host/base/loopback_listener.hpp"
#include "host/hooks/hook_token.hpp"
#include "host/log/log.hpp"
#include "platform/base/secure_compare.hpp"
#include "platform/files/files.hpp"

namespace corvanta::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* k_target = "corvanta_host::claude_hooks";
// Each request gets a new parser with these two limits set on it, so they bound one message and
// not the whole connection. The body limit comes to 2,097,152 bytes.
constexpr std::uint32_t k_header_limit = 16 * 1024;
constexpr std::uint64_t k_body_limit = 2 * 1024 * 1024;
constexpr std::size_t k_connection_limit = 64;
constexpr std::chrono::seconds k_request_time{10};
constexpr std::chrono::seconds k_idle_time{30};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Shared by the accept callback and the connection coroutines through a shared_ptr, so it outlives
// whichever of them ends last. `connections` is atomic because connections end on different
// strands.
struct Endpoint {
    std::shared_ptr<HookState> state;
    std::uint16_t port = 0;
    std::atomic<std::size_t> connections{0};
};

std::uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge time:
    // -1 would become 18446744073709551615. It is clamped to 0 instead.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The view points into `request` and is valid only as long as that is. Nothing and an empty value
// stay distinct, which matters for Origin: an empty one still refuses the post. Beast matches the
// name without regard to case.
std::optional<std::string_view> header(const Request& request, std::string_view name) {
    auto found = request.find(beast::string_view(name.data(), name.size()));
    if (found == request.end())
        return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

// Leaves keep-alive and Content-Length unset; connection_serve adds both before it writes the
// answer.
Response answer_plain(const Request& request, http::status status, std::string_view text) {
    Response response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::string(text);
    return response;
}

Response answer(Endpoint& endpoint, const Request& request) {
    std::string_view target(request.target().data(), request.target().size());
    // The query is cut off before the comparison, so "/hook?a=1" matches while "/hook/" gets a
    // 404. The path is judged before the method: a GET of "/hook" gets 405, a GET of anything else
    // 404.
    if (auto query = target.find('?'); query != std::string_view::npos)
        target = target.substr(0, query);
    if (target != "/hook")
        return answer_plain(request, http::status::not_found, "Not Found");
    if (request.method() != http::verb::post) {
        Response refused = answer_plain(request, http::status::method_not_allowed, "Method Not Allowed");
        refused.set(http::field::allow, "POST");
        return refused;
    }
    // The call returns nothing, so a refused post and an applied one both lead to the 200 and "{}"
    // below, and the sender cannot tell them apart. The header views stay valid because `request`
    // outlives the call.
    hook_post_handle(*endpoint.state, endpoint.port,
                     HookPostHeaders{header(request, "origin"), header(request, "host"),
                                     header(request, "x-corvanta-token"), header(request, "x-corvanta-tile")},
                     request.body());
    Response accepted{http::status::ok, request.version()};
    accepted.set(http::field::content_type, "application/json");
    accepted.body() = "{}";
    return accepted;
}

// Lowers the count on every way out of the coroutine, an exception or a destroyed frame included.
// It only subtracts, so the matching add must come before the coroutine body runs; otherwise the
// unsigned count would wrap below 0.
struct ConnectionCount {
    Endpoint& endpoint;
    ~ConnectionCount() { endpoint.connections.fetch_sub(1); }
};

// Takes the endpoint by value so that the coroutine frame owns a share. Parameters are destroyed
// after locals, so the reference inside `counted` is still valid when its destructor runs.
asio::awaitable<void> connection_serve(std::shared_ptr<Endpoint> endpoint, tcp::socket socket) {
    ConnectionCount counted{*endpoint};
    beast::tcp_stream stream(std::move(socket));
    // Declared outside the loop because a read may take in bytes of the next request, and the next
    // round has to parse those first.
    beast::flat_buffer buffer;
    boost::system::error_code error;
    for (bool first = true;; first = false) {
        // The first request skips the idle wait, so a client that connects and stays silent is
        // held to the ten seconds, not the thirty.
        if (!first && !co_await http_request_arrives(stream, buffer, k_idle_time))
            break;
        // The time covers reading the whole request and writing its answer.
        stream.expires_after(k_request_time);
        // A Beast parser reads a single message, so each round needs a new one, with its limits
        // set before the read starts.
        http::request_parser<http::string_body> parser;
        parser.header_limit(k_header_limit);
        parser.body_limit(k_body_limit);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            // With a status, the client is told why before the connection ends; without one, the
            // connection just closes. No request was fully parsed, so a blank HTTP/1.1 one
            // (version 11) supplies the answer's version.
            if (auto status = http_parse_refusal(error)) {
                Request blank;
                blank.version(11);
                const beast::string_view reason = http::obsolete_reason(*status);
                Response refused = answer_plain(blank, *status, std::string_view(reason.data(), reason.size()));
                // After a failed parse there is no telling where a next request would begin, so
                // the connection cannot be reused.
                refused.keep_alive(false);
                refused.prepare_payload();
                co_await http::async_write(stream, refused, asio::redirect_error(asio::use_awaitable, error));
                // Closing a TCP socket that still has unread input can reset the connection and
                // lose the answer just written, so this comes before the close.
                co_await http_drain_after_answer(stream, buffer);
            }
            break;
        }
        const Request& request = parser.get();
        Response response = answer(*endpoint, request);
        response.keep_alive(request.keep_alive());
        // Has to follow the setting of the body, since it derives Content-Length from it: 2 for
        // "{}".
        response.prepare_payload();
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
        // need_eof is true when the answer's end or its keep-alive setting calls for a close, so a
        // client that asked to close leaves the loop here.
        if (error || response.need_eof())
            break;
    }
    // Passing `error` keeps a peer that has already gone from raising an exception; its value is
    // not looked at again.
    stream.socket().shutdown(tcp::socket::shutdown_both, error);
    stream.close();
}



// The port file's work, on the blocking pool.
struct PortFileRead {
    std::filesystem::path path;
    core::Result<std::optional<core::HookPortFile>> operator()() const {
        const auto text = platform::read_file(path);
        // A file that cannot be read counts as success with nothing in it, while text that does
        // not parse may come back as an error. hooks_server_start treats both alike and makes a
        // new token.
        if (!text)
            return std::optional<core::HookPortFile>();
        return core::hook_port_file_read(*text);
    }
};

// Holds its own copies of path and token, since it runs apart from the coroutine that waits for
// it. The true it returns says that the save was tried, not that it worked: hook_token_save logs
// its own failure.
struct PortFileSave {
    std::filesystem::path path;
    std::string token;
    std::optional<std::uint16_t> port;
    core::Result<bool> operator()() const {
        hook_token_save(path, token, port);
        return true;
    }
};

}  // namespace

void hook_post_handle(HookState& state, std::uint16_t port, const HookPostHeaders& headers, std::string_view body) {
    // An Origin header refuses the post whatever its value, since browsers add one to cross-origin
    // posts.
    if (headers.origin || !core::hook_host_allowed(headers.host, port))
        return;
    // The token a tile's agent holds is derived from its id, so the id is read first.
    const auto tile = core::hook_tile_id(core::hook_header_ascii(headers.tile));
    if (!tile)
        return;
    // The expected value is worked out from the tile id in the same request, so a token made for
    // one tile fails when sent with another's id. The stored token itself is not accepted either.
    if (!platform::secret_equal(core::hook_header_ascii(headers.token), hook_tile_token(state.token, *tile)))
        return;
    // With no callback set, every post is refused. It runs before the lock is taken, so it may
    // take statuses_lock itself.
    if (!state.tile_known || !state.tile_known(*tile))
        return;
    const core::HookEvent event = core::hook_body_read(body);
    if (event.kind == core::HookEvent::Kind::Ignored)
        return;
    const std::uint64_t now = now_ms();
    {
        // Held for the map alone and released before `notify`, which could otherwise deadlock by
        // reading the statuses, as std::mutex is not recursive.
        std::lock_guard guard(state.statuses_lock);
        auto found = state.statuses.find(*tile);
        if (event.kind == core::HookEvent::Kind::Removal) {
            if (found != state.statuses.end())
                state.statuses.erase(found);
        } else {
            // The old status is copied before its entry is overwritten; a tile's first report
            // passes nothing as the previous one.
            std::optional<core::HookStatus> previous;
            if (found != state.statuses.end())
                previous = found->second;
            state.statuses[*tile] = core::hook_status_next(previous, event.report, now);
        }
    }
    // A removal is also notified, even when the tile had no entry.
    if (state.notify)
        state.notify(*tile);
}

asio::awaitable<void> hooks_server_start(asio::any_io_executor executor, HookServerStart start) {
    // g++ 12 may destroy a temporary inside a co_await twice: the operations are named first.
    auto reading = blocking_await<std::optional<core::HookPortFile>>(start.blocking, PortFileRead{start.port_file});
    auto stored = co_await std::move(reading);
    std::optional<core::HookPortFile> file;
    if (stored)
        file = std::move(*stored);
    if (!file) {
        // The new token is saved before a port is known, so it survives a run in which no port can
        // be bound.
        file = core::HookPortFile{hook_token_new(), std::nullopt};
        auto saving = blocking_await<bool>(start.blocking, PortFileSave{start.port_file, file->token, std::nullopt});
        (void)co_await std::move(saving);
    }

    // Filled in completely before the endpoint serves: token and callbacks are read without a
    // lock, so they must not change afterwards.
    auto state = std::make_shared<HookState>();
    state->token = file->token;
    state->notify = std::move(start.notify);
    state->tile_known = std::move(start.tile_known);

    const std::vector<std::uint16_t> order = core::hook_port_order(start.ports, file->port);
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t bound = 0;
    for (std::uint16_t port : order) {
        acceptor = loopback_listen(executor, port);
        if (acceptor) {
            bound = port;
            break;
        }
    }
    // Ends before `publish`, so no handle is offered, and the port in the file stays as it was.
    if (!acceptor) {
        log_error(k_target, "no free port for the hook endpoint; Claude state reporting is off");
        co_return;
    }
    auto endpoint = std::make_shared<Endpoint>();
    endpoint->state = state;
    endpoint->port = bound;
    // The lambda's share of the endpoint also keeps alive the counter that is passed by reference,
    // since this coroutine drops its own share when it returns.
    connections_serve(std::move(*acceptor), endpoint->connections, k_connection_limit,
                      [endpoint](tcp::socket socket) { return connection_serve(endpoint, std::move(socket)); });
    log_info(k_target, "hook endpoint listening on 127.0.0.1:{}", bound);
    // An empty port differs from any number, so a new token file is always written a second time
    // here. When the saved port was bound again, nothing is written.
    if (file->port != bound) {
        auto saving = blocking_await<bool>(start.blocking, PortFileSave{start.port_file, file->token, bound});
        (void)co_await std::move(saving);
    }
    if (start.publish)
        start.publish(std::make_shared<HooksHandle>(HooksHandle{state, bound}));
}

}  // namespace corvanta::host

// One accept task and one task per connection, each on a strand of its own. A request has five
// seconds to arrive whole; headers are capped at 16 KB; no request carries a body worth reading.
#include "host/discord/mute_endpoint.hpp"

#include <atomic>
#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "core/base/token.hpp"
#include "core/discord/mute_rules.hpp"
#include "host/base/http_connection.hpp"
#include "host/log/log.hpp"
#include "platform/base/random.hpp"
#include "platform/base/secure_compare.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using core::Json;

// Serves a small HTTP interface on the loopback address that reports, mutes and unmutes the
// Discord microphone. Listening binds the port and starts an accept loop, which gives each
// connection its own coroutine and strand. That coroutine reads requests one after another and
// passes each through the path, method, origin and token checks before a route runs. The routes
// let any due token refresh happen first, then take the live lock and talk to Discord through the
// shared mute record. The accept loop and the connections share one endpoint object, which carries
// the token, the bound port and the connection count.
constexpr const char* k_target = "corvanta_host::discord";
constexpr std::uint32_t k_header_limit = 16 * 1024;
constexpr std::uint64_t k_body_limit = 16 * 1024;
constexpr std::size_t k_connection_limit = 32;
// Used separately for the wait for a further request, for reading it and for writing the answer,
// not as one limit over all three.
constexpr std::chrono::seconds k_request_time{5};
// Counted before encoding: 32 random bytes become 64 hex characters in the file.
constexpr std::size_t k_token_bytes = 32;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Owned jointly by the accept loop and the open connections, so it outlives the loop for as long
// as a connection still runs. `connections` is atomic because those run on different strands.
struct Endpoint {
    std::shared_ptr<DiscordMute> mute;
    MuteAccess access;
    std::uint16_t port = 0;
    std::atomic<std::size_t> connections{0};
};

// Tells an absent header (nullopt) from one that is present but empty. The view points into the
// request and is valid only as long as that is.
std::optional<std::string_view> header(const Request& request, http::field field) {
    auto found = request.find(field);
    if (found == request.end())
        return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

// Sets neither the length nor keep-alive; connection_serve does both for every answer it writes.
Response json_reply(const Request& request, http::status status, std::string body) {
    Response response{status, request.version()};
    response.set(http::field::content_type, "application/json");
    response.body() = std::move(body);
    return response;
}

Response empty_reply(const Request& request, http::status status) {
    Response response{status, request.version()};
    return response;
}

// The presence of one of these headers is enough, whatever its value. Browsers add them by
// themselves, while a plain command-line request normally has none.
bool browser_marked(const Request& request) {
    for (http::field field : {http::field::origin, http::field::referer})
        if (request.find(field) != request.end())
            return true;
    for (std::string_view name : {"sec-fetch-site", "sec-fetch-mode"})
        if (request.find(beast::string_view(name.data(), name.size())) != request.end())
            return true;
    return false;
}

void voice_mute_note(DiscordLive& live, bool mute) { live.muted = mute; }

// Tries to connect, so asking for the status can bring the connection up. A failure to connect
// still answers 200, with `connected` false, and a microphone state that is not known yet is given
// as not muted.
asio::awaitable<Response> status_route(Endpoint& endpoint, const Request& request) {
    DiscordMute& mute = *endpoint.mute;
    auto ahead_wait = discord_refresh_ahead(mute);
    RefreshAhead ahead = co_await std::move(ahead_wait);
    auto locking = mute.live_lock.lock();
    AsyncLockGuard guard = co_await std::move(locking);
    auto connecting = discord_connect_stored(mute, guard, std::move(ahead));
    const bool connected = static_cast<bool>(co_await std::move(connecting));
    co_return json_reply(request, http::status::ok,
                         core::mute_status_reply(connected, mute.live.muted.value_or(false), mute.live.holding,
                                                 mute.live.restore_to));
}

// Reads the microphone before changing it, so that release knows what to go back to. If the user
// was already muted, restore_to becomes true, nothing is sent, and a plain release later leaves
// the mute in place. If not, restore_to is false and Discord is told to mute.
asio::awaitable<Response> engage_route(Endpoint& endpoint, const Request& request) {
    DiscordMute& mute = *endpoint.mute;
    auto ahead_wait = discord_refresh_ahead(mute);
    RefreshAhead ahead = co_await std::move(ahead_wait);
    auto locking = mute.live_lock.lock();
    AsyncLockGuard guard = co_await std::move(locking);
    auto reading = discord_ensure(mute, guard, "GET_VOICE_SETTINGS", Json::object(), std::move(ahead));
    auto read = co_await std::move(reading);
    if (!read)
        co_return json_reply(request, http::status::internal_server_error, core::mute_error_reply(read.error()));
    const auto found = read->is_object() ? read->find("mute") : read->end();
    const bool was = read->is_object() && found != read->end() && found->is_boolean() && found->get<bool>();
    mute.live.muted = was;
    mute.live.restore_to = was;
    mute.live.holding = true;
    if (was) {
        log_debug(k_target, "engage -> already muted, left alone");
        co_return json_reply(request, http::status::ok, core::mute_reply(true, true));
    }
    Json args = Json::object();
    args["mute"] = true;
    // No early refresh result is passed, since the read above has already used it.
    auto setting = discord_ensure(mute, guard, "SET_VOICE_SETTINGS", std::move(args));
    auto set = co_await std::move(setting);
    if (!set)
        co_return json_reply(request, http::status::internal_server_error, core::mute_error_reply(set.error()));
    voice_mute_note(mute.live, true);
    co_return json_reply(request, http::status::ok, core::mute_reply(true, false));
}

// Ends the hold before anything is sent, so it is over even if Discord then fails. Without
// `forced`, a microphone that was muted before the hold stays muted and Discord is not asked; with
// it, the unmute is sent regardless.
asio::awaitable<Response> release_route(Endpoint& endpoint, const Request& request, bool forced) {
    DiscordMute& mute = *endpoint.mute;
    auto ahead_wait = discord_refresh_ahead(mute);
    RefreshAhead ahead = co_await std::move(ahead_wait);
    auto locking = mute.live_lock.lock();
    AsyncLockGuard guard = co_await std::move(locking);
    mute.live.holding = false;
    if (!forced && mute.live.restore_to)
        co_return json_reply(request, http::status::ok, core::mute_reply(true, true));
    mute.live.restore_to = false;
    Json args = Json::object();
    args["mute"] = false;
    auto setting = discord_ensure(mute, guard, "SET_VOICE_SETTINGS", std::move(args), std::move(ahead));
    auto set = co_await std::move(setting);
    if (!set)
        co_return json_reply(request, http::status::internal_server_error, core::mute_error_reply(set.error()));
    voice_mute_note(mute.live, false);
    co_return json_reply(request, http::status::ok, core::mute_reply(false, false));
}

// The checks run from cheap to specific: an unknown path gives 404, another method 405, a browser
// or a wrong Host 403, a missing or wrong token 401. Only then does a route run. HEAD runs the
// same route as GET, so it mutes and unmutes too.
asio::awaitable<Response> answer(Endpoint& endpoint, const Request& request) {
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = core::request_path(target);
    const std::string_view query = core::request_query(target);
    if (path != "/status" && path != "/mute" && path != "/unmute")
        co_return empty_reply(request, http::status::not_found);
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        Response refused = empty_reply(request, http::status::method_not_allowed);
        refused.set(http::field::allow, "GET, HEAD");
        co_return refused;
    }
    // Host is compared using the port really bound, so the check also fits a port chosen by the
    // system.
    if (browser_marked(request) || !core::mute_host_allowed(header(request, http::field::host), endpoint.port))
        co_return json_reply(request, http::status::forbidden,
                             core::mute_error_reply(core::k_mute_browser_refusal));
    // The token may come from the Authorization header or from the query. The refusal names the
    // file that holds the token, not the token itself.
    const auto presented = core::mute_presented_token(header(request, http::field::authorization), query);
    if (!presented || !platform::secret_equal(*presented, endpoint.access.token))
        co_return json_reply(request, http::status::unauthorized,
                             core::mute_error_reply(core::mute_token_refusal(endpoint.access.token_path.string())));
    if (path == "/status") {
        auto routing = status_route(endpoint, request);
        co_return co_await std::move(routing);
    }
    if (path == "/mute") {
        auto routing = engage_route(endpoint, request);
        co_return co_await std::move(routing);
    }
    // Only "/unmute" can get here, as the path check at the top let three paths through and two
    // have been handled.
    auto routing = release_route(endpoint, request, core::unmute_forced(query));
    co_return co_await std::move(routing);
}

// Gives back the slot that endpoint_run took before starting the connection. Being a destructor,
// it also runs when the coroutine ends by an exception.
struct ConnectionCount {
    Endpoint& endpoint;
    ~ConnectionCount() { endpoint.connections.fetch_sub(1); }
};

// Answers requests on one connection until the client stops, an error occurs or keep-alive is off.
// `buffer` lives across the loop because a read may already have taken in the start of the next
// request; the parser is made anew, as it handles one message only.
asio::awaitable<void> connection_serve(std::shared_ptr<Endpoint> endpoint, tcp::socket socket) {
    ConnectionCount counted{*endpoint};
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    boost::system::error_code error;
    for (bool first = true;; first = false) {
        // The first request needs no separate wait, as the read below has its own deadline. On
        // later rounds an idle client is let go here without an answer.
        if (!first && !co_await http_request_arrives(stream, buffer, k_request_time))
            break;
        stream.expires_after(k_request_time);
        http::request_parser<http::string_body> parser;
        parser.header_limit(k_header_limit);
        parser.body_limit(k_body_limit);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            // Only failures with a matching HTTP status get an answer, sent as HTTP/1.1 (11) with
            // keep-alive off. For the rest, the connection simply ends.
            if (auto status = http_parse_refusal(error)) {
                Response refused{*status, 11};
                refused.keep_alive(false);
                refused.prepare_payload();
                co_await http::async_write(stream, refused, asio::redirect_error(asio::use_awaitable, error));
                co_await http_drain_after_answer(stream, buffer);
            }
            break;
        }
        const Request& request = parser.get();
        // The Discord exchange may take longer than the read limit; the answer's write gets its own.
        stream.expires_never();
        auto answering = answer(*endpoint, request);
        Response response = co_await std::move(answering);
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        // The body is cleared after prepare_payload, so a HEAD answer keeps the Content-Length a
        // GET would have had: a 20-byte body gives the length 20 and no bytes after the headers.
        if (request.method() == http::verb::head)
            response.body().clear();
        stream.expires_after(k_request_time);
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
        if (error || !request.keep_alive())
            break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_both, error);
    stream.close();
}

// Errors that concern a single connection or a passing shortage of resources. The accept loop goes
// on after these and stops for good on any other.
bool accept_error_passes(const boost::system::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::no_descriptors ||
           error == asio::error::no_buffer_space || error == asio::error::no_memory ||
           error == boost::system::errc::too_many_files_open_in_system;
}

asio::awaitable<void> endpoint_run(tcp::acceptor acceptor, std::shared_ptr<Endpoint> endpoint) {
    auto executor = acceptor.get_executor();
    for (;;) {
        boost::system::error_code error;
        // Made before the accept, so that the socket itself is bound to the strand and its
        // operations and coroutine do not run at the same time.
        auto strand = asio::make_strand(executor);
        tcp::socket socket = co_await acceptor.async_accept(strand, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            if (accept_error_passes(error))
                continue;
            log_warn(k_target, "the Discord mute endpoint stopped serving: {}", error.message());
            endpoint->mute->serving.store(false);
            co_return;
        }
        // fetch_add returns the count before the addition. With 31 open it gives 31 and the new
        // connection is served as the 32nd; with 32 open it gives 32, so the slot is returned and
        // the socket closed.
        if (endpoint->connections.fetch_add(1) >= k_connection_limit) {
            endpoint->connections.fetch_sub(1);
            socket.close(error);
            continue;
        }
        asio::co_spawn(strand, connection_serve(endpoint, std::move(socket)), asio::detached);
    }
}

// Accepts exactly the form mute_token_ensure writes, 64 lowercase hex digits; uppercase ones are
// refused.
bool token_well_formed(std::string_view text) {
    if (text.size() != k_token_bytes * 2)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

std::filesystem::path mute_token_path() { return platform::app_data_dir() / std::string(core::k_mute_token_file); }

// Returns the token already in the file, so clients keep working across restarts. Trailing line
// breaks are ignored, so a file saved by an editor still counts. A file that is missing,
// unreadable or malformed is replaced with a new random token.
core::Result<std::string> mute_token_ensure(const std::filesystem::path& path) {
    if (const auto kept = platform::read_file(path)) {
        std::string_view text = *kept;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        if (token_well_formed(text))
            return std::string(text);
    }
    std::array<std::uint8_t, k_token_bytes> bytes{};
    platform::random_fill(bytes);
    const std::string token = core::hex_lower(bytes);
    (void)platform::create_private_dirs(path.parent_path());
    // Readable and writable by the owner only. A failure to create the folders above is not
    // reported there, since this write then fails and gives the reason.
    if (auto written = platform::write_atomic(path, token, 0600); !written)
        return core::fail("could not write the mute endpoint's token: " + written.error());
    return token;
}

// Each setup step runs only if the ones before it succeeded, so the message carries the first
// error. Port 0 lets the system choose, so the number read back is what gets returned and what
// Host is checked against.
core::Result<std::uint16_t> mute_endpoint_listen(const asio::any_io_executor& executor,
                                                 std::shared_ptr<DiscordMute> mute, std::uint16_t port,
                                                 MuteAccess access) {
    tcp::acceptor acceptor(executor);
    boost::system::error_code error;
    acceptor.open(tcp::v4(), error);
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    // Binding to the loopback address keeps the endpoint reachable from this machine only.
    if (!error)
        acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return core::fail(core::mute_port_taken(port, error.message()));
    const std::uint16_t bound = acceptor.local_endpoint(error).port();
    auto endpoint = std::make_shared<Endpoint>();
    endpoint->mute = mute;
    endpoint->access = std::move(access);
    endpoint->port = bound;
    // Set before the accept loop starts, because the loop sets it to false when it stops. In the
    // other order an early stop could be overwritten and the status would go on saying it serves.
    mute->serving.store(true);
    asio::co_spawn(executor, endpoint_run(std::move(acceptor), endpoint), asio::detached);
    log_info(k_target, "discord mute endpoint listening on 127.0.0.1:{}", bound);
    return bound;
}

}  // namespace corvanta::host

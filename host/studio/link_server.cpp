// One accept task and one task per connection, each connection on a strand of its own. Headers
// have ten seconds; a waiting poll holds its connection with a read pending, so a plugin that
// hangs up ends its poll at once.
#include "host/studio/link_server.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>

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

#include "core/base/json_depth.hpp"
#include "host/base/answer_wait.hpp"
#include "host/base/callback_await.hpp"
#include "host/base/http_connection.hpp"
#include "host/base/loopback_listener.hpp"
#include "host/log/log.hpp"

namespace corvanta::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using core::Json;

namespace {

constexpr const char* k_target = "corvanta_host::studio::link";
// Serves two purposes: the largest header the parser accepts, and the point at which a waiting
// poll stops collecting early bytes.
constexpr std::uint32_t k_header_limit = 16 * 1024;
constexpr std::size_t k_connection_limit = 256;
// One deadline covers the header and body of a request together; the write of an answer gets a new
// one.
constexpr std::chrono::seconds k_request_time{10};
constexpr std::chrono::seconds k_idle_time{30};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

struct LinkServer {
    std::shared_ptr<StudioLink> link;
    std::uint16_t port = 0;
    std::atomic<std::size_t> connections{0};
};

// Gives the connection's place back however connection_serve ends, an exception included. It has
// no matching add, so the accept side, which is handed the same counter, has to count the
// connection first.
struct ConnectionCount {
    LinkServer& server;
    ~ConnectionCount() { server.connections.fetch_sub(1); }
};

// The view points into the request, so it must not outlive it. An absent field gives nothing,
// while a present but empty one gives an empty view; of repeated fields the first is taken.
std::optional<std::string_view> header(const Request& request, http::field name) {
    const auto found = request.find(name);
    if (found == request.end())
        return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

std::optional<std::string_view> header(const Request& request, std::string_view name) {
    const auto found = request.find(beast::string_view(name.data(), name.size()));
    if (found == request.end())
        return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

Response reply_json(unsigned version, const LinkReply& reply) {
    Response response{static_cast<http::status>(reply.status), version};
    response.set(http::field::content_type, "application/json");
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
    // default handler would throw out of the connection's task.
    response.body() = reply.body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

// The body stays empty; prepare_payload adds the length later, once the caller has set its other
// fields.
Response reply_empty(unsigned version, http::status status) {
    Response response{status, version};
    return response;
}

// A refusal ends the connection: the rest of the request is not read.
asio::awaitable<void> refuse(beast::tcp_stream& stream, beast::flat_buffer& buffer, Response response) {
    boost::system::error_code error;
    response.keep_alive(false);
    response.prepare_payload();
    // A new deadline, because the request may have used up nearly all of the previous one.
    stream.expires_after(k_request_time);
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
    // Closing a socket that still has unread input can reset the connection and lose the answer,
    // so this comes before the caller shuts the socket down.
    co_await http_drain_after_answer(stream, buffer);
}

core::LinkMethod method_of(const Request& request) {
    if (request.method() == http::verb::get)
        return core::LinkMethod::Get;
    if (request.method() == http::verb::post)
        return core::LinkMethod::Post;
    return core::LinkMethod::Other;
}

// The body of a hello or an event: {} without a content type, nothing when it is not JSON.
std::optional<Json> body_read(const Request& request) {
    // The body is not looked at in this case, so even a malformed one counts as {}.
    if (!header(request, http::field::content_type))
        return Json::object();
    const std::string& text = request.body();
    // Measured on the raw text, so input nested past the limit is turned down before a value is
    // built from it.
    if (core::json_depth(text) > core::json_depth_limit)
        return std::nullopt;
    // The last argument turns exceptions off: bad text yields a discarded value. An empty body
    // sent with a content type ends up here too and becomes a 400.
    Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded())
        return std::nullopt;
    return body;
}

using Outcome = std::variant<LinkReply, PollPark, http::status>;

// Turns one complete request into a finished reply, a poll to wait on, or a bare status. Hello,
// event and poll input is read before the token is checked, so malformed input gets 400 whatever
// the token; the link's handlers run only after the check has passed.
Outcome dispatch(LinkServer& server, core::LinkRoute route, const Request& request) {
    const LinkHeaders headers{header(request, http::field::origin).has_value(), header(request, http::field::host),
                              header(request, "x-corvanta-token")};
    const auto authorised = [&] { return link_request_authorised(server.link->token, server.port, headers); };
    switch (route) {
    case core::LinkRoute::Ping:
        return authorised() ? link_ping(*server.link) : link_bad_token_reply();
    case core::LinkRoute::Hello:
    case core::LinkRoute::Event: {
        const auto body = body_read(request);
        if (!body)
            return http::status::bad_request;
        if (!authorised())
            return link_bad_token_reply();
        return route == core::LinkRoute::Hello ? link_hello(server.link, *body) : link_event(server.link, *body);
    }
    case core::LinkRoute::Poll: {
        std::string_view target(request.target().data(), request.target().size());
        const std::size_t mark = target.find('?');
        // A target ending in "?a=1" passes on "a=1"; without a question mark the reader gets an
        // empty query and decides whether that will do.
        const auto query = core::poll_query_read(mark == std::string_view::npos ? std::string_view()
                                                                                : target.substr(mark + 1));
        if (!query)
            return http::status::bad_request;
        if (!authorised())
            return link_bad_token_reply();
        auto polled = link_poll(server.link, *query);
        if (auto* reply = std::get_if<LinkReply>(&polled))
            return std::move(*reply);
        // Has to be a move: the park holds a PollEnd, which cannot be copied because it ends the
        // poll once.
        return std::move(std::get<PollPark>(polled));
    }
    // connection_serve answers this route before it calls dispatch; the case keeps the switch
    // complete.
    case core::LinkRoute::NotFound:
        break;
    }
    return http::status::not_found;
}

// The read a waiting poll keeps pending on its socket. Bytes that arrive meanwhile (a pipelined
// request) are kept for the connection; an end of stream or an error is the plugin hanging up.
struct HangUpWatch {
    std::array<char, 4096> chunk{};
    std::string early;
    // True from the start of a read until its handler runs. The handler refers to the socket, so
    // the connection must not move on while this is set.
    bool pending = false;
    bool hung_up = false;
    // Set before the cancel, so a read that succeeds at that same moment does not start another.
    bool stopping = false;
    // Wakes poll_wait_out once the cancelled read has come back; empty until then.
    std::function<void(bool)> returned;
};

// Keeps one read going by starting the next from the handler of the last. The handler's shared
// pointer keeps the chunk alive while the read is pending.
void watch_read(std::shared_ptr<HangUpWatch> watch, tcp::socket& socket, std::shared_ptr<AnswerSlot> slot) {
    watch->pending = true;
    socket.async_read_some(asio::buffer(watch->chunk), [watch, &socket, slot](boost::system::error_code error,
                                                                               std::size_t got) {
        watch->pending = false;
        if (!error) {
            watch->early.append(watch->chunk.data(), got);
            // Four full chunks of 4096 bytes make 16384, which is no longer below the limit, so
            // reading stops there. The poll then ends by its value or its time.
            if (!watch->stopping && watch->early.size() < k_header_limit) {
                watch_read(watch, socket, slot);
                return;
            }
        } else if (error != asio::error::operation_aborted) {
            watch->hung_up = true;
            // Settles the poll's slot, so the wait on it need not run to its full time.
            slot->close();
        }
        if (auto returned = std::move(watch->returned))
            returned(true);
    });
}

// Waits for the parked poll's value, its time, or the plugin hanging up; the poll's end runs as
// soon as the wait is over. Nothing when the plugin is gone.
asio::awaitable<std::optional<Json>> poll_wait_out(StudioLink& link, beast::tcp_stream& stream,
                                                   beast::flat_buffer& buffer, PollPark park) {
    // Lifts the request's ten-second deadline, since a poll may wait longer. The caller must set a
    // new one before it writes.
    stream.expires_never();
    auto watch = std::make_shared<HangUpWatch>();
    watch_read(watch, stream.socket(), park.slot);
    auto start = [io = &link.io, slot = park.slot, wait = park.wait](std::function<void(std::optional<Json>)> done) {
        answer_wait(*io, slot, wait, std::move(done));
    };
    auto waiting = callback_await<std::optional<Json>>(std::move(start));
    std::optional<Json> value = co_await std::move(waiting);
    // Run here rather than left to the destructor, so the session's poll does not count as waiting
    // during the cancel and the write.
    park.end.run();

    // The read must be back before this returns. Otherwise the connection would start a second
    // read on the same socket, and bytes landing in the chunk would be missing from the next
    // request.
    if (watch->pending) {
        watch->stopping = true;
        boost::system::error_code ignored;
        stream.socket().cancel(ignored);
        auto back = [watch](std::function<void(bool)> done) {
            // The read may already have returned by the time this runs; its handler then found no
            // callback to call, so done has to be called here or the wait would not end.
            if (watch->pending)
                watch->returned = std::move(done);
            else
                done(true);
        };
        auto returning = callback_await<bool>(std::move(back));
        (void)co_await std::move(returning);
    }
    // Tested after the cancel because the plugin may hang up during it; a value already received
    // is then dropped.
    if (watch->hung_up)
        co_return std::nullopt;
    // The early bytes go behind whatever the buffer already holds, which came first on the wire,
    // so the next request is parsed in order.
    if (!watch->early.empty()) {
        const auto space = buffer.prepare(watch->early.size());
        std::memcpy(space.data(), watch->early.data(), watch->early.size());
        buffer.commit(watch->early.size());
    }
    // A wait that ended without a value is answered as a normal poll with an empty command list.
    co_return value.value_or(Json{{"commands", Json::array()}});
}

// A waiting poll's written mark: a value once its answer is written, closed on every other way
// out (a hang-up, a failed write, the connection torn down), so nobody waits on it for nothing.
struct WrittenMark {
    // Empty for replies that did not wait; both written and the destructor then do nothing.
    std::shared_ptr<AnswerSlot> slot;
    WrittenMark() = default;
    // A copy's destructor would close the slot while the answer is still being written.
    WrittenMark(const WrittenMark&) = delete;
    WrittenMark& operator=(const WrittenMark&) = delete;
    // Runs after written() as well, so it relies on a slot keeping the value it was sent first.
    ~WrittenMark() {
        if (slot)
            slot->close();
    }
    void written() {
        if (slot)
            slot->send(true);
    }
};

// Serves requests one after another until a refusal, an error, a hang-up or an answer that needs
// the connection closed. Route, method and content type are checked on the header alone, so a
// refused body is not read first. The count is declared before the stream and so is released after
// it is destroyed.
asio::awaitable<void> connection_serve(std::shared_ptr<LinkServer> server, tcp::socket socket) {
    ConnectionCount counted{*server};
    beast::tcp_stream stream(std::move(socket));
    // Lives outside the loop because a read can take in the start of the next request, which the
    // next pass needs.
    beast::flat_buffer buffer;
    boost::system::error_code error;
    for (bool first = true;; first = false) {
        // The first request goes straight to its ten seconds; a reused connection first gets the
        // idle time for something to arrive.
        if (!first && !co_await http_request_arrives(stream, buffer, k_idle_time))
            break;
        stream.expires_after(k_request_time);
        // A parser handles one message, so a new one is made on each pass.
        http::request_parser<http::string_body> parser;
        parser.header_limit(k_header_limit);
        parser.body_limit(core::studio_body_limit);
        co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            if (auto status = http_parse_refusal(error)) {
                // The header did not parse, so its version cannot be relied on; 11 is Beast's
                // number for HTTP/1.1.
                auto refusing = refuse(stream, buffer, reply_empty(11, *status));
                co_await std::move(refusing);
            }
            break;
        }
        const unsigned version = parser.get().version();
        const core::LinkRoute route = core::link_route(
            std::string_view(parser.get().target().data(), parser.get().target().size()));
        if (route == core::LinkRoute::NotFound) {
            auto refusing = refuse(stream, buffer, reply_empty(version, http::status::not_found));
            co_await std::move(refusing);
            break;
        }
        if (!core::link_method_allowed(route, method_of(parser.get()))) {
            Response refused = reply_empty(version, http::status::method_not_allowed);
            // This list has to agree with what link_method_allowed accepts for the route.
            refused.set(http::field::allow, core::link_route_reads_body(route) ? "POST" : "GET, POST");
            auto refusing = refuse(stream, buffer, std::move(refused));
            co_await std::move(refusing);
            break;
        }
        if (core::link_route_reads_body(route)) {
            const auto type = header(parser.get(), http::field::content_type);
            // A missing type is let through, since body_read takes it as {}.
            if (type && !core::json_content_type(*type)) {
                auto refusing = refuse(stream, buffer, reply_empty(version, http::status::unsupported_media_type));
                co_await std::move(refusing);
                break;
            }
        }
        // A request without a body is already complete once its header is read.
        if (!parser.is_done()) {
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                if (auto status = http_parse_refusal(error)) {
                    auto refusing = refuse(stream, buffer, reply_empty(version, *status));
                    co_await std::move(refusing);
                }
                break;
            }
        }
        const Request& request = parser.get();
        const bool keep_alive = request.keep_alive();
        Outcome outcome = dispatch(*server, route, request);

        Response response;
        // Made anew on each pass, so leaving the pass by any break settles a poll's mark.
        WrittenMark mark;
        if (auto* status = std::get_if<http::status>(&outcome)) {
            response = reply_empty(version, *status);
        } else if (auto* reply = std::get_if<LinkReply>(&outcome)) {
            response = reply_json(version, *reply);
        } else {
            PollPark& park = std::get<PollPark>(outcome);
            // Taken before the park is moved into the wait, so the mark is closed even if the wait
            // throws.
            mark.slot = park.written;
            auto waited = poll_wait_out(*server->link, stream, buffer, std::move(park));
            std::optional<Json> value = co_await std::move(waited);
            if (!value)
                break;
            response = reply_json(version, LinkReply{200, std::move(*value)});
        }
        response.keep_alive(keep_alive);
        response.prepare_payload();
        // Needed after a poll above all, which left the stream with no deadline.
        stream.expires_after(k_request_time);
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
        if (!error)
            mark.written();
        // need_eof is true when keep-alive is off, for instance after a request with "Connection:
        // close".
        if (error || response.need_eof())
            break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_both, error);
    stream.close();
}

// Ports 4000 and 4001 give "[4000, 4001]"; an empty list gives "[]".
std::string ports_text(const std::vector<std::uint16_t>& ports) {
    std::string text = "[";
    for (std::size_t at = 0; at < ports.size(); ++at)
        text += (at ? ", " : "") + std::to_string(ports[at]);
    return text + "]";
}

}  // namespace

// Binds first and builds the link afterwards, so a failure leaves nothing running and returns
// null. The connections share the server and the watchdog holds the link itself, so both outlive
// this call.
std::shared_ptr<StudioLinkHandle> studio_link_serve(asio::io_context& io, StudioLinkServe serve) {
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t bound = 0;
    // The order of the list is the order of preference: the first port that binds is used.
    for (std::uint16_t port : serve.ports) {
        acceptor = loopback_listen(io.get_executor(), port);
        if (acceptor) {
            bound = port;
            break;
        }
    }
    if (!acceptor) {
        log_error(k_target, "studio link could not bind any port in {}", ports_text(serve.ports));
        return nullptr;
    }
    auto link = std::make_shared<StudioLink>(io, std::move(serve.token));
    // The callbacks and times are set before the accept and watchdog tasks start, so those tasks
    // see them complete without a lock.
    link->on_sessions = std::move(serve.on_sessions);
    link->on_output = std::move(serve.on_output);
    link->times = serve.times;
    auto server = std::make_shared<LinkServer>();
    server->link = link;
    // The port actually bound, because the Host check compares against it.
    server->port = bound;
    connections_serve(std::move(*acceptor), server->connections, k_connection_limit,
                      [server](tcp::socket socket) { return connection_serve(server, std::move(socket)); });
    asio::co_spawn(io, link_watchdog(link), asio::detached);
    log_info(k_target, "studio link listening on http://127.0.0.1:{}", bound);
    return std::make_shared<StudioLinkHandle>(StudioLinkHandle{link, bound});
}

}  // namespace corvanta::host

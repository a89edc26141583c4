// One task accepts; each connection is a task of its own on a strand, answering its requests in
// order. A connection never holds more than the line limit plus one read, and the number of
// connections and the time a silent one is kept are bounded.
#include "host/mcp/bridge_server.hpp"

#include <algorithm>
#include <array>
#include <list>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/base/json_depth.hpp"
#include "core/base/token.hpp"
#include "core/base/utf8.hpp"
#include "core/mcp/bridge_wire.hpp"
#include "core/terminals/line_buffer.hpp"
#include "platform/base/random.hpp"
#include "platform/base/secure_compare.hpp"
#include "platform/base/self.hpp"
#include "platform/files/files.hpp"
#include "platform/process/pipe.hpp"

namespace corvanta::host {

namespace asio = boost::asio;
using core::Json;

namespace {

// One client. The stream and the timer are touched only on the strand.
struct Connection : std::enable_shared_from_this<Connection> {
    Connection(platform::PipeStream stream, asio::strand<asio::any_io_executor> strand)
        : stream(std::move(stream)), strand(strand), idle(strand) {}
    platform::PipeStream stream;
    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer idle;
    std::uint64_t idle_round = 0;
    bool authenticated = false;  // under the server's connection lock

    void close() {
        ++idle_round;
        idle.cancel();
        boost::system::error_code ignored;
        stream.close(ignored);
    }
    // A time-out that fired just as it was stopped finds its round gone and does nothing.
    void idle_arm(std::chrono::milliseconds limit) {
        const std::uint64_t round = ++idle_round;
        idle.expires_after(limit);
        idle.async_wait([self = shared_from_this(), round](const boost::system::error_code& error) {
            if (!error && self->idle_round == round)
                self->close();
        });
    }
    void idle_stop() {
        ++idle_round;
        idle.cancel();
    }
};

}  // namespace

struct BridgeServer::Impl {
    Impl(asio::io_context& io, BridgeHandler handler, std::string token, std::filesystem::path bridge_file,
         BridgeLimits limits)
        : io(io), handler(std::move(handler)), token(std::move(token)), bridge_file(std::move(bridge_file)),
          limits(limits) {}
    asio::io_context& io;
    BridgeHandler handler;
    std::string token;
    std::filesystem::path bridge_file;
    BridgeLimits limits;
    std::unique_ptr<platform::PipeListener> listener;
    std::mutex unpublish_lock;
    bool published = true;
    std::mutex connections_lock;
    std::list<std::shared_ptr<Connection>> connections;  // oldest first
};

namespace {

using Impl = BridgeServer::Impl;

constexpr std::size_t k_read_buffer = 8192;

std::string token_make() {
    std::array<std::uint8_t, core::token_bytes> bytes{};
    platform::random_fill(bytes);
    return core::hex_lower(bytes);
}

// The handler answers from any thread; the connection resumes on its own executor.
template <typename Token>
auto async_handle(const BridgeHandler& handler, std::string verb, Json params, Token&& token) {
    return asio::async_initiate<Token, void(Json)>(
        [&handler](auto completion, std::string verb, Json params) {
            auto executor = asio::get_associated_executor(completion);
            auto shared = std::make_shared<decltype(completion)>(std::move(completion));
            handler(std::move(verb), std::move(params), [shared, executor](Json answer) {
                asio::post(executor, [shared, answer = std::move(answer)]() mutable { (*shared)(std::move(answer)); });
            });
        },
        token, std::move(verb), std::move(params));
}

asio::awaitable<bool> line_write(platform::PipeStream& stream, const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    boost::system::error_code error;
    std::size_t written = co_await asio::async_write(stream, asio::buffer(text), asio::redirect_error(asio::use_awaitable, error));
    co_return !error && written == text.size();
}

enum class Served { Next, End };

// One request line: answered, refused, or the end of the connection.
asio::awaitable<Served> line_serve(Impl& impl, Connection& connection, const std::string& line) {
    if (!core::utf8_valid(line))
        co_return Served::End;
    std::string_view content = core::unicode_trim(line);
    if (content.empty())
        co_return Served::Next;
    Json request = core::json_depth(content) > core::json_depth_limit ? Json(Json::value_t::discarded)
                                                                        : Json::parse(content, nullptr, false);
    bool authenticated = false;
    {
        std::lock_guard guard(impl.connections_lock);
        authenticated = connection.authenticated;
    }
    if (request.is_discarded()) {
        co_await line_write(connection.stream, core::bridge_refusal(0, core::bridge_malformed));
        // Before the token, garbage is no client of ours: it gets its answer and nothing more.
        co_return authenticated ? Served::Next : Served::End;
    }
    core::BridgeRequest read = core::bridge_request_read(request);
    if (!platform::secret_equal(read.token, impl.token)) {
        co_await line_write(connection.stream, core::bridge_refusal(read.id, core::bridge_bad_token));
        co_return Served::End;
    }
    if (!authenticated) {
        std::lock_guard guard(impl.connections_lock);
        connection.authenticated = true;
    }
    // A page answer may take minutes; waiting for it is not idling.
    connection.idle_stop();
    Json answer = co_await async_handle(impl.handler, std::move(read.verb), std::move(read.args), asio::use_awaitable);
    core::bridge_answer_id_set(answer, read.id);
    // The clock covers the write too, so a peer that never reads its answer is let go.
    connection.idle_arm(impl.limits.between_requests);
    co_return co_await line_write(connection.stream, answer) ? Served::Next : Served::End;
}

asio::awaitable<void> connection_read(Impl& impl, Connection& connection) {
    core::LineBuffer lines(core::bridge_line_limit);
    std::array<char, k_read_buffer> buffer{};
    std::string line;
    for (;;) {
        auto next = lines.next(line);
        if (next == core::LineBuffer::Next::TooLong)
            co_return;
        if (next == core::LineBuffer::Next::Line) {
            if (co_await line_serve(impl, connection, line) == Served::End)
                co_return;
            continue;
        }
        boost::system::error_code error;
        std::size_t got = co_await connection.stream.async_read_some(asio::buffer(buffer),
                                                                     asio::redirect_error(asio::use_awaitable, error));
        if (got > 0)
            lines.append(std::string_view(buffer.data(), got));
        if (error) {
            // What came before the end of the stream is one last request.
            if (auto last = lines.finish(); last && error == asio::error::eof)
                co_await line_serve(impl, connection, *last);
            co_return;
        }
    }
}

asio::awaitable<void> connection_serve(std::shared_ptr<Impl> impl, std::shared_ptr<Connection> connection) {
    connection->idle_arm(impl->limits.before_token);
    co_await connection_read(*impl, *connection);
    connection->close();
    std::lock_guard guard(impl->connections_lock);
    impl->connections.remove(connection);
}

// Takes the newcomer in, in the place of the oldest connection still without the token when the
// cap is reached; false when every place is held by a client that showed the token.
bool connection_admit(Impl& impl, const std::shared_ptr<Connection>& connection) {
    std::shared_ptr<Connection> displaced;
    {
        std::lock_guard guard(impl.connections_lock);
        if (impl.connections.size() >= impl.limits.connections) {
            auto oldest = std::find_if(impl.connections.begin(), impl.connections.end(),
                                       [](const auto& open) { return !open->authenticated; });
            if (oldest == impl.connections.end())
                return false;
            displaced = *oldest;
            impl.connections.erase(oldest);
        }
        impl.connections.push_back(connection);
    }
    if (displaced)
        asio::post(displaced->strand, [displaced] { displaced->close(); });
    return true;
}

asio::awaitable<void> accept_loop(std::shared_ptr<Impl> impl) {
    for (;;) {
        auto client = co_await impl->listener->accept();
        if (!client)
            co_return;
        auto connection = std::make_shared<Connection>(std::move(*client), asio::make_strand(impl->io.get_executor()));
        if (!connection_admit(*impl, connection)) {
            connection->close();
            continue;
        }
        asio::co_spawn(connection->strand, connection_serve(impl, connection), asio::detached);
    }
}

}  // namespace

core::Result<std::shared_ptr<BridgeServer>> BridgeServer::start(asio::io_context& io, BridgeHandler handler,
                                                                const std::string& endpoint,
                                                                const std::filesystem::path& bridge_file,
                                                                BridgeLimits limits) {
    auto impl = std::make_shared<Impl>(io, std::move(handler), token_make(), bridge_file, limits);
    auto listener = platform::PipeListener::create(io.get_executor(), endpoint);
    if (!listener)
        return core::fail(listener.error());
    impl->listener = std::move(*listener);
    // The socket exists before the file that names it, so a client that read the file finds it.
    auto written = platform::write_atomic(bridge_file,
                                          core::bridge_file_text(endpoint, impl->token, platform::process_id()),
                                          0600);
    if (!written) {
        impl->listener->unpublish();
        impl->listener.reset();
        return core::fail(written.error());
    }
    asio::co_spawn(io, accept_loop(impl), asio::detached);
    return std::shared_ptr<BridgeServer>(new BridgeServer(impl));
}

BridgeServer::~BridgeServer() = default;

void BridgeServer::unpublish() {
    std::lock_guard guard(m_impl->unpublish_lock);
    if (!m_impl->published)
        return;
    m_impl->published = false;
    // Another dashboard may have written the file since: only this run's own file is removed.
    if (auto text = platform::read_file(m_impl->bridge_file)) {
        auto found = core::bridge_file_read(*text, "");
        if (found && found->token == m_impl->token) {
            std::error_code ignored;
            std::filesystem::remove(m_impl->bridge_file, ignored);
        }
    }
    m_impl->listener->unpublish();
}

const std::string& BridgeServer::token() const { return m_impl->token; }
const std::string& BridgeServer::endpoint() const { return m_impl->listener->endpoint(); }

}  // namespace corvanta::host

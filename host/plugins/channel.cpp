// Requests to the supervisor and the event poll. The poll and the commands share the client, so
// the supervisor sees a few long-lived connections instead of one per request.
#include "host/plugins/channel.hpp"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "core/plugins/supervisor_channel.hpp"
#include "host/log/log.hpp"
#include "host/plugins/runtime.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr const char* k_target = "corvanta_host::plugins::runtime";
// Each plugin may have 8 MiB of events waiting; a poll carries every plugin's.
constexpr std::uint64_t k_answer_limit = 64 * 1024 * 1024;
// Idle connections kept at most, counted over all ports together.
constexpr std::size_t k_kept_limit = 4;

}  // namespace

// Takes the first idle connection to this port out of the list, or returns null if there is none.
// The caller then owns it alone, so two requests running at once never write to the same stream.
std::unique_ptr<beast::tcp_stream> SupervisorClient::kept_take(std::uint16_t port) {
    std::lock_guard guard(m_lock);
    for (auto at = m_kept.begin(); at != m_kept.end(); ++at) {
        if (at->port != port)
            continue;
        auto stream = std::move(at->stream);
        m_kept.erase(at);
        return stream;
    }
    return nullptr;
}

void SupervisorClient::keep(std::uint16_t port, std::unique_ptr<beast::tcp_stream> stream) {
    std::lock_guard guard(m_lock);
    // With four already kept, the stream is not stored and closes when its owner goes out of scope
    // here.
    if (m_kept.size() < k_kept_limit)
        m_kept.push_back({port, std::move(stream)});
}

void SupervisorClient::forget() {
    // Declared before the guard so that it is destroyed after it: the connections are closed once
    // the lock has been released, not while it is held.
    std::vector<Kept> dropped;
    std::lock_guard guard(m_lock);
    dropped.swap(m_kept);
}

asio::awaitable<core::Result<std::string>> SupervisorClient::request(std::uint16_t port, std::string token,
                                                                     http::verb method, std::string target,
                                                                     std::string body,
                                                                     std::chrono::steady_clock::duration limit) {
    // 11 stands for HTTP/1.1. The request object is only read by the write, so a second attempt
    // can send it again unchanged.
    http::request<http::string_body> sent{method, target, 11};
    sent.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    sent.set(beast::string_view(core::supervisor_header.data(), core::supervisor_header.size()), token);
    if (method == http::verb::post)
        sent.set(http::field::content_type, "application/json");
    sent.body() = std::move(body);
    sent.keep_alive(true);
    // Sets Content-Length from the body, so it has to come after the body is in place.
    sent.prepare_payload();
    // Fixed once for both attempts, so a retry does not extend the wait: with a limit of 30
    // seconds, a first attempt that fails after 2 leaves 28 for the second.
    const auto deadline = std::chrono::steady_clock::now() + limit;

    for (int attempt = 0; attempt < 2; ++attempt) {
        // Only the first attempt may use a kept connection; the second always opens a new one.
        // `reused` is therefore false on the second attempt, and a failure there is final.
        auto stream = attempt == 0 ? kept_take(port) : nullptr;
        const bool reused = stream != nullptr;
        boost::system::error_code error;
        if (!stream) {
            stream = std::make_unique<beast::tcp_stream>(m_executor);
            stream->expires_at(deadline);
            auto connecting = stream->async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                                    asio::redirect_error(asio::use_awaitable, error));
            co_await std::move(connecting);
            if (error)
                co_return core::fail(error.message());
        }
        // Set again because a kept stream comes back without a deadline.
        stream->expires_at(deadline);
        auto writing = http::async_write(*stream, sent, asio::redirect_error(asio::use_awaitable, error));
        co_await std::move(writing);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Beast's default limit for a response body is 8 MiB, which a poll carrying the events of
        // several plugins could exceed.
        parser.body_limit(k_answer_limit);
        // After a failed write nothing is read, and the parser stays empty. The check below then
        // sees that no byte of an answer came.
        if (!error) {
            auto reading = http::async_read(*stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
            co_await std::move(reading);
        }
        if (error) {
            // A kept connection that the supervisor closed while it sat idle fails before any byte
            // of an answer; the request did not reach it, so it goes once more on a new connection.
            if (reused && !parser.got_some() && error != beast::error::timeout)
                continue;
            co_return core::fail(error.message());
        }
        auto answer = parser.release();
        // A connection the supervisor means to close is not kept; it ends with this scope.
        if (answer.keep_alive()) {
            // An idle connection has no deadline of its own; the next request sets one before it
            // writes.
            stream->expires_never();
            keep(port, std::move(stream));
        }
        co_return std::string(std::move(answer.body()));
    }
    co_return core::fail("the connection was closed");
}

// Sends one command and passes on its outcome. The transport's reason is replaced by a fixed text,
// so callers can tell only "not running" from "did not answer".
asio::awaitable<core::Result<core::Json>> supervisor_cmd(std::shared_ptr<PluginRuntime> runtime, core::Json command) {
    auto addressing = supervisor_address(*runtime);
    const auto address = co_await std::move(addressing);
    if (!address)
        co_return core::fail(std::string(core::plugins_not_running_text));
    // The replace handler puts a substitute character where a string is not valid UTF-8; by
    // default the dump would throw instead.
    auto asking = runtime->client.request(address->port, address->token, http::verb::post, "/cmd",
                                          command.dump(-1, ' ', false, core::Json::error_handler_t::replace),
                                          supervisor_command_limit);
    const auto body = co_await std::move(asking);
    if (!body)
        co_return core::fail(std::string(core::supervisor_silent_text));
    auto answer = core::command_answer_read(*body);
    // Events that came along with the answer are handled before the outcome is returned, so the
    // caller goes on only after they have been passed to the handler.
    for (core::Json& event : answer.events)
        plugin_message_handle(runtime, std::move(event));
    co_return std::move(answer.outcome);
}

// The same as supervisor_cmd, with the same wait, event handling and failures.
asio::awaitable<core::Result<core::Json>> supervisor_post(std::shared_ptr<PluginRuntime> runtime, core::Json command) {
    auto sending = supervisor_cmd(std::move(runtime), std::move(command));
    co_return co_await std::move(sending);
}

namespace {

// One turn of the poll: true when the supervisor answered with JSON.
asio::awaitable<bool> events_fetch(std::shared_ptr<PluginRuntime> runtime) {
    auto addressing = supervisor_address(*runtime);
    const auto address = co_await std::move(addressing);
    if (!address)
        co_return false;
    auto asking = runtime->client.request(address->port, address->token, http::verb::get, "/events", {},
                                          supervisor_poll_limit);
    const auto body = co_await std::move(asking);
    if (!body)
        co_return false;
    // An answer that cannot be read counts as a failed turn, just like no answer. An empty list of
    // events is a success.
    auto events = core::poll_answer_read(*body);
    if (!events)
        co_return false;
    for (core::Json& event : *events)
        plugin_message_handle(runtime, std::move(event));
    co_return true;
}

// Runs until its start is over or the supervisor is given up. Each round pauses first, then checks
// that it is still wanted, then asks, so after a start the first request comes one interval later.
asio::awaitable<void> supervisor_events_poll(std::shared_ptr<PluginRuntime> runtime, std::uint64_t generation) {
    core::PollFailures failures;
    asio::steady_timer pause(runtime->executor);
    // A poll of an earlier start finds another generation and ends, so one poll runs per start.
    const auto current = [&] { return runtime->alive.load() && runtime->generation.load() == generation; };
    for (;;) {
        pause.expires_after(core::poll_interval);
        // The wait's error is not looked at; however the pause ends, the check after it decides
        // whether to go on.
        boost::system::error_code ignored;
        auto waiting = pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_await std::move(waiting);
        // Checked after the pause rather than before it, so a stop or a new start during the pause
        // ends this poll without another request.
        if (!current())
            co_return;
        auto fetching = events_fetch(runtime);
        if (co_await std::move(fetching)) {
            failures.succeeded();
            continue;
        }
        // Single failures are tolerated: until the counter says it is enough, the loop tries again
        // after the next pause.
        if (!failures.failed())
            continue;
        log_error(k_target, "the plugin supervisor stopped answering");
        // The generation goes along to name the start whose poll failed. This poll then ends for
        // good, and supervisor_events_spawn has to be called again for a new one.
        auto giving_up = supervisor_give_up(runtime, generation);
        co_await std::move(giving_up);
        co_return;
    }
}

}  // namespace

void supervisor_events_spawn(std::shared_ptr<PluginRuntime> runtime, std::uint64_t generation) {
    // Copied out first because the order in which arguments are evaluated is not fixed: with both
    // in one call, `runtime` could be moved from before its executor is read. The coroutine then
    // owns the runtime pointer and keeps the runtime alive while it polls.
    auto executor = runtime->executor;
    asio::co_spawn(executor, supervisor_events_poll(std::move(runtime), generation), asio::detached);
}

}  // namespace corvanta::host

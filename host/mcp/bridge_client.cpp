// One deadline covers connect, send and the answer: when it passes the socket is closed, which
// ends whatever operation is waiting.
#include "host/mcp/bridge_client.hpp"

#include <cstdlib>
#include <memory>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"
#include "core/terminals/line_buffer.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/process/pipe.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
using core::Json;
using core::Result;

// Sends one request to the dashboard over a local pipe and hands the parsed answer, or a failure
// text, to a callback. bridge_call takes the endpoint and token from the bridge file, arms the
// deadline and spawns the coroutine that connects, writes and reads. The coroutine leaves its
// result in the shared State, and its completion handler chooses between that result and a
// time-out. Coroutine, timer and the caller's handle use the State without a lock, so they depend
// on the executor running one handler at a time.
constexpr std::size_t k_read_buffer = 8192;
constexpr const char* k_closed = "Corvanta closed the connection";
constexpr const char* k_unreadable = "Corvanta sent something unreadable";
constexpr const char* k_timed_out = "Corvanta did not answer in time";

// The bridge file is small; anything else at its path (a pipe, a device, a huge file) is no bridge.
constexpr std::uintmax_t k_bridge_file_cap = 64 * 1024;

}  // namespace

// Shared by the handlers in flight, whose captured pointers keep the stream and timer alive even
// after the caller has dropped its BridgeExchange.
struct BridgeExchange::State {
    explicit State(const asio::any_io_executor& executor) : stream(executor), deadline(executor) {}
    platform::PipeStream stream;
    asio::steady_timer deadline;
    BridgeDone done;
    bool timed_out = false;
    bool abandoned = false;
    std::optional<Result<Json>> outcome;

    void close() {
        deadline.cancel();
        boost::system::error_code ignored;
        stream.close(ignored);
    }
    // Ends the exchange and reports it at most once. Closing first cancels the deadline, whose
    // waiting handler would otherwise hold the State until it expired.
    void finish(Result<Json> result) {
        close();
        if (abandoned || !done)
            return;
        // The callback is moved out and the member cleared before the call, so a second finish
        // finds nothing to call.
        auto once = std::move(done);
        done = nullptr;
        once(std::move(result));
    }
};

namespace {

using State = BridgeExchange::State;

std::optional<core::BridgeEndpoint> bridge_file_find(const std::filesystem::path& bridge_file) {
    std::error_code error;
    // The type is tested first, so the size is asked only of a regular file. If file_size fails it
    // returns the largest uintmax_t, which exceeds the cap and is refused as well.
    if (!std::filesystem::is_regular_file(bridge_file, error) || std::filesystem::file_size(bridge_file, error) > k_bridge_file_cap)
        return std::nullopt;
    auto text = platform::read_file(bridge_file);
    if (!text)
        return std::nullopt;
    return core::bridge_file_read(*text, platform::pipe_endpoint_path(core::bridge_socket_name));
}

// The strings are taken by value so that they live in the coroutine frame: async_write refers to
// the request's bytes until it completes.
asio::awaitable<Result<Json>> exchange_steps(std::shared_ptr<State> state, std::string endpoint, std::string request) {
    auto connected = co_await platform::pipe_connect(state->stream, endpoint);
    if (!connected)
        co_return core::fail("could not reach Corvanta: " + connected.error());

    boost::system::error_code error;
    std::size_t written = co_await asio::async_write(state->stream, asio::buffer(request),
                                                     asio::redirect_error(asio::use_awaitable, error));
    if (error || written != request.size())
        co_return core::fail("could not send to Corvanta: " +
                             (error ? platform::pipe_error_text(error) : std::string("the write was not taken")));

    core::LineBuffer lines;
    std::string line;
    char buffer[k_read_buffer];
    for (;;) {
        // Buffered text is searched before each read, so the loop stops at the first full line and
        // never waits for more than it needs.
        if (lines.next(line) == core::LineBuffer::Next::Line)
            break;
        std::size_t got = co_await state->stream.async_read_some(asio::buffer(buffer),
                                                                 asio::redirect_error(asio::use_awaitable, error));
        // Bytes can arrive together with an error, so they are kept before the error is looked at.
        if (got > 0)
            lines.append(std::string_view(buffer, got));
        if (error) {
            // At end of stream an unterminated rest still counts as the answer; after another
            // error it does not.
            auto rest = error == asio::error::eof ? lines.finish() : std::nullopt;
            if (!rest)
                co_return core::fail(k_closed);
            line = std::move(*rest);
            break;
        }
    }
    if (!core::utf8_valid(line))
        co_return core::fail(k_closed);
    // Depth is measured on the text, so an answer nested too deeply is refused before the parser
    // builds it.
    if (core::json_depth(line) > core::json_depth_limit)
        co_return core::fail(k_unreadable);
    Json answer = Json::parse(line, nullptr, false);
    if (answer.is_discarded())
        co_return core::fail(k_unreadable);
    co_return answer;
}

asio::awaitable<void> exchange_run(std::shared_ptr<State> state, std::string endpoint, std::string request) {
    state->outcome = co_await exchange_steps(state, std::move(endpoint), std::move(request));
}

}  // namespace

std::filesystem::path bridge_file_path() {
    if (const char* chosen = std::getenv("CORVANTA_BRIDGE_FILE"); chosen && core::utf8_valid(chosen))
        return chosen;
    return platform::app_data_dir() / "bridge.json";
}

void BridgeExchange::abandon() {
    // Set for the completion handler that the close brings about: its finish sees the flag and
    // leaves the callback uncalled.
    m_state->abandoned = true;
    m_state->close();
}

BridgeExchange bridge_call(const asio::any_io_executor& executor, const core::BridgeCall& call,
                           const std::filesystem::path& bridge_file, BridgeDone done) {
    auto state = std::make_shared<State>(executor);
    state->done = std::move(done);
    auto found = bridge_file_find(bridge_file);
    if (!found) {
        // Posted, not called directly, so the callback cannot run before the caller holds the
        // returned exchange and could abandon it.
        asio::post(executor, [state] { state->finish(core::fail(bridge_not_running)); });
        return BridgeExchange(state);
    }
    // The deadline is taken after the file is read and covers connect, send and answer.
    state->deadline.expires_after(call.timeout);
    state->deadline.async_wait([state](const boost::system::error_code& error) {
        // A cancelled wait arrives here with an error, which is the normal end of an exchange that
        // finished in time.
        if (error || state->abandoned)
            return;
        // Set before the close, so that the read or write error it causes is reported as a
        // time-out and not as a lost connection.
        state->timed_out = true;
        boost::system::error_code ignored;
        state->stream.close(ignored);
    });
    // The time-out is tested first and wins even over a stored outcome. An exception leaves the
    // outcome empty and is reported as a closed connection.
    asio::co_spawn(executor, exchange_run(state, found->endpoint, core::bridge_request_line(call, found->token)),
                   [state](std::exception_ptr thrown) {
                       if (state->timed_out)
                           state->finish(core::fail(k_timed_out));
                       else if (thrown || !state->outcome)
                           state->finish(core::fail(k_closed));
                       else
                           state->finish(std::move(*state->outcome));
                   });
    return BridgeExchange(state);
}

}  // namespace corvanta::host

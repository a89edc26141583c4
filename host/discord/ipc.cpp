// A deadline closes the socket when it passes: a frame half read leaves the stream out of step, and
// callers drop a connection after any failure anyway.
#include "host/discord/ipc.hpp"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/discord/frame.hpp"
#include "core/discord/request.hpp"
#include "host/log/log.hpp"
#include "platform/base/random.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
using core::Json;
using core::Result;
using Clock = std::chrono::steady_clock;

constexpr const char* k_ipc_target = "corvanta_host::discord::ipc";
constexpr std::chrono::seconds k_handshake_time{10};

// Shared by all connections: each request takes its own value for its nonce, whichever thread it
// runs on.
std::atomic<std::uint64_t> g_request_counter{0};

// Closes the pipe if `finish` has not been called by the given time. The pending read then
// completes with an error, and `finish` tells the reader whether the deadline caused it. The pipe
// must outlive this object, but not the timer's handler.
class Deadline {
public:
    Deadline(platform::PipeStream& pipe, Clock::time_point when) : m_shared(std::make_shared<Shared>()),
                                                                    m_timer(pipe.get_executor()) {
        m_shared->pipe = &pipe;
        m_timer.expires_at(when);
        // The handler holds its own reference to the shared block, because it can still run after
        // the Deadline is gone, even when cancelled.
        m_timer.async_wait([shared = m_shared](const boost::system::error_code& error) {
            if (error)
                return;
            std::lock_guard guard(shared->lock);
            // Cancelling cannot recall a handler already queued with success; the null pipe tells
            // it that the read is over and the stream must be left alone.
            if (shared->pipe == nullptr)
                return;
            // Set under the same lock as the close, so a reader woken by the closed pipe finds it
            // true.
            shared->fired = true;
            boost::system::error_code ignored;
            shared->pipe->close(ignored);
        });
    }
    ~Deadline() { (void)finish(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // True when the deadline passed first.
    bool finish() {
        // Taking the lock waits out a handler in the middle of closing; once this returns, the
        // deadline no longer touches the pipe. A second call, as from the destructor, changes
        // nothing and gives the same answer.
        std::lock_guard guard(m_shared->lock);
        m_shared->pipe = nullptr;
        m_timer.cancel();
        return m_shared->fired;
    }

private:
    struct Shared {
        std::mutex lock;
        platform::PipeStream* pipe = nullptr;
        bool fired = false;
    };
    std::shared_ptr<Shared> m_shared;
    asio::steady_timer m_timer;
};

std::string closed_text(const boost::system::error_code& error) {
    const std::string reason = error == asio::error::eof ? "early eof" : platform::pipe_error_text(error);
    return "Discord closed the pipe: " + reason;
}

// Gives all `count` bytes or an error, never a part. A count of zero, as for an empty body,
// returns at once without touching the pipe.
asio::awaitable<Result<std::string>> ipc_read_exact(platform::PipeStream& pipe, std::size_t count) {
    std::string bytes(count, '\0');
    boost::system::error_code error;
    if (count > 0)
        co_await asio::async_read(pipe, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
    if (error)
        co_return core::fail(closed_text(error));
    co_return bytes;
}

// Caps at the clock's maximum, since adding a very long timeout to the current time would
// overflow. With `Clock::duration::max()` and a clock reading of 5 s, the room left is 5 s too
// small, so the maximum is returned.
Clock::time_point deadline_after(Clock::duration timeout) {
    const Clock::time_point now = Clock::now();
    if (timeout > Clock::time_point::max() - now)
        return Clock::time_point::max();
    return now + timeout;
}

// Rounds toward zero for the timeout messages: 2.7 s reads as 2, and a negative span as 0.
std::uint64_t whole_seconds(Clock::duration span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// One deadline covers header and body together, so a peer that sends the header late leaves less
// time for the body. `timeout` is used just for the error text.
asio::awaitable<Result<IpcFrame>> frame_read_within(platform::PipeStream& pipe, Clock::time_point deadline,
                                                    Clock::duration timeout) {
    Deadline watch(pipe, deadline);
    auto heading = ipc_read_exact(pipe, core::k_ipc_header_size);
    auto header_bytes = co_await std::move(heading);
    if (!header_bytes) {
        // A deadline and a peer that hangs up both show as a failed read; this tells them apart.
        if (watch.finish())
            co_return core::fail(core::ipc_read_timeout_text(whole_seconds(timeout)));
        co_return core::fail(header_bytes.error());
    }
    std::array<std::uint8_t, core::k_ipc_header_size> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>((*header_bytes)[i]);
    const core::IpcHeader header = core::ipc_header_decode(raw);
    // The length comes from the other end, so it is checked before a buffer of that size is
    // allocated. On failure the body stays unread in the stream.
    if (auto fits = core::ipc_length_check(header.length); !fits)
        co_return core::fail(fits.error());
    auto reading = ipc_read_exact(pipe, header.length);
    auto body = co_await std::move(reading);
    if (!body) {
        if (watch.finish())
            co_return core::fail(core::ipc_read_timeout_text(whole_seconds(timeout)));
        co_return core::fail(body.error());
    }
    (void)watch.finish();
    auto value = core::ipc_body_parse(*body);
    if (!value)
        co_return core::fail(value.error());
    co_return IpcFrame{header.opcode, std::move(*value)};
}

}  // namespace

std::vector<std::filesystem::path> discord_pipe_paths() {
    std::vector<std::string> candidates;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        // An unset variable goes in as an empty string, so the list keeps its four places in this
        // order.
        candidates.emplace_back(value != nullptr ? value : "");
    }
    return core::ipc_pipe_paths(core::ipc_pipe_base(candidates));
}

// `value` is owned because the coroutine does not start until it is awaited, and callers here
// await it a statement after passing a temporary. The write may take several steps, so two writes
// on one pipe must not overlap.
asio::awaitable<Result<void>> ipc_frame_write(platform::PipeStream& pipe, std::uint32_t opcode, Json value) {
    const std::string frame = core::ipc_frame_encode(opcode, value);
    boost::system::error_code error;
    co_await asio::async_write(pipe, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, error));
    if (error)
        co_return core::fail("could not write to the Discord pipe: " + platform::pipe_error_text(error));
    co_return Result<void>();
}

asio::awaitable<Result<IpcFrame>> ipc_frame_read(platform::PipeStream& pipe, Clock::duration timeout) {
    auto reading = frame_read_within(pipe, deadline_after(timeout), timeout);
    co_return co_await std::move(reading);
}

// Tries the paths in order and keeps the first that connects. A failed handshake ends the attempt;
// later paths are not tried.
asio::awaitable<Result<DiscordIpc>> ipc_connect(asio::any_io_executor executor,
                                                std::vector<std::filesystem::path> pipes, std::string client_id) {
    std::string last_failure = "no pipe names";
    std::unique_ptr<platform::PipeStream> opened;
    for (const std::filesystem::path& path : pipes) {
        // Each path gets a new stream, so a failed attempt leaves nothing behind for the next.
        auto candidate = std::make_unique<platform::PipeStream>(executor);
        // The coroutine keeps a reference: the text must outlive the wait.
        const std::string endpoint = path.string();
        auto connecting = platform::pipe_connect(*candidate, endpoint);
        auto connected = co_await std::move(connecting);
        if (!connected) {
            // Just the last path's reason reaches the caller; with an empty list the initial text
            // does.
            last_failure = connected.error();
            continue;
        }
        log_info(k_ipc_target, "connected to {}", path.string());
        opened = std::move(candidate);
        break;
    }
    if (!opened)
        co_return core::fail(core::ipc_no_pipe_text(last_failure));

    auto greeting = ipc_frame_write(*opened, core::k_ipc_handshake, core::ipc_handshake_body(client_id));
    if (auto greeting_done = co_await std::move(greeting); !greeting_done)
        co_return core::fail(greeting_done.error());
    // The time limit covers the answer alone, not connecting or sending the greeting.
    auto answering = ipc_frame_read(*opened, k_handshake_time);
    auto answer_result = co_await std::move(answering);
    if (!answer_result)
        co_return core::fail(answer_result.error());
    IpcFrame answer = std::move(*answer_result);
    std::string user = CORVANTA_CO_TRY(core::ipc_handshake_answer(answer.value));
    co_return DiscordIpc{std::move(opened), std::move(user)};
}

// Sends one command and reads frames until the one carrying its nonce arrives. Frames that are
// neither a ping nor this reply are dropped, so requests on one connection must not overlap: each
// would consume the other's answer.
asio::awaitable<Result<Json>> ipc_request(DiscordIpc& connection, std::string cmd, Json args,
                                          Clock::duration timeout) {
    std::array<std::uint8_t, 8> random{};
    platform::random_fill(random);
    std::uint64_t random_part = 0;
    for (std::uint8_t byte : random)
        random_part = (random_part << 8) | byte;
    const std::string nonce = core::ipc_nonce(random_part, g_request_counter.fetch_add(1));

    platform::PipeStream& pipe = *connection.pipe;
    auto sending = ipc_frame_write(pipe, core::k_ipc_frame, core::ipc_request_body(cmd, args, nonce));
    if (auto sending_done = co_await std::move(sending); !sending_done)
        co_return core::fail(sending_done.error());
    // Fixed once, after the request is sent. Frames that arrive in between do not extend it: with
    // 10 s allowed and an unrelated frame after 4 s, the next read gets 6 s.
    const Clock::time_point deadline = deadline_after(timeout);
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Checked on every pass, so a steady flow of other frames cannot keep the request waiting
        // past its time. A timeout of zero fails here before any read.
        if (now >= deadline)
            co_return core::fail(core::ipc_request_timeout_text(cmd, whole_seconds(timeout)));
        auto reading = frame_read_within(pipe, deadline, deadline - now);
        auto frame_result = co_await std::move(reading);
        if (!frame_result)
            co_return core::fail(frame_result.error());
        IpcFrame frame = std::move(*frame_result);
        if (frame.opcode == core::k_ipc_ping) {
            // The pong carries the ping's own body back, then the wait for the reply goes on.
            auto answering = ipc_frame_write(pipe, core::k_ipc_pong, frame.value);
            if (auto answering_done = co_await std::move(answering); !answering_done)
                co_return core::fail(answering_done.error());
            continue;
        }
        switch (core::ipc_reply_kind(frame.value, nonce)) {
        case core::ReplyKind::Other:
            // Continues the outer loop, reading the next frame under the same deadline.
            continue;
        case core::ReplyKind::Refused:
            co_return core::fail(core::ipc_refusal_text(cmd, frame.value));
        case core::ReplyKind::Answered:
            co_return core::ipc_reply_data(frame.value);
        }
    }
}

}  // namespace corvanta::host

// The one writer of a chat agent's standard input: lines queued in order and written by Asio on
// a non-blocking pipe, each caller told when its line is out, so that an agent that stops reading
// holds up no thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::host {

inline constexpr const char* chat_ended_text = "this chat has ended";

class ChatInput : public std::enable_shared_from_this<ChatInput> {
public:
    using Done = std::function<void(core::Result<void>)>;

    // Takes ownership of `fd`, the non-blocking write end of the agent's input pipe.
    static std::shared_ptr<ChatInput> create(const boost::asio::any_io_executor& executor, int fd);

    // Queues `value` as one compact line; `done` is called once, from the executor or at once,
    // when all of it is written or with the reason it never will be.
    void send(const core::Json& value, Done done);
    void send_line(std::string line, Done done);

    // Lines queued before this still go out; then the pipe is closed. Later sends fail with
    // "this chat has ended". `closed` is called once the pipe is closed.
    void close_after_queued(std::function<void()> closed);
    // Closes the pipe now; what is still queued fails.
    void close_now();

private:
    struct Line {
        std::string bytes;
        Done done;
    };

    ChatInput(const boost::asio::any_io_executor& executor, int fd);
    void write_next();  // on the strand
    void shut();        // on the strand

    boost::asio::strand<boost::asio::any_io_executor> m_strand;
    boost::asio::posix::stream_descriptor m_stream;  // used on the strand only

    std::mutex m_lock;
    std::deque<Line> m_queue;
    bool m_writing = false;
    bool m_closing = false;  // no new lines
    std::function<void()> m_closed;
};

// Awaitable form for the commands: resumes on the caller's executor once the line is out.
boost::asio::awaitable<core::Result<void>> chat_line_send(std::shared_ptr<ChatInput> input, core::Json value);

}  // namespace corvanta::host

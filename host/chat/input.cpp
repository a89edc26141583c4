// The chat input's queue: one write in flight at a time, on a strand, so lines never interleave
// and the descriptor is never touched by two threads.
#include "host/chat/input.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "host/base/callback_await.hpp"
#include "platform/process/pipe.hpp"

namespace corvanta::host {

// The constructor is private, so make_shared cannot reach it; the object must be shared because
// its handlers keep it alive through shared_from_this.
std::shared_ptr<ChatInput> ChatInput::create(const boost::asio::any_io_executor& executor, int fd) {
    return std::shared_ptr<ChatInput>(new ChatInput(executor, fd));
}

ChatInput::ChatInput(const boost::asio::any_io_executor& executor, int fd)
    : m_strand(boost::asio::make_strand(executor)), m_stream(m_strand, fd) {}

void ChatInput::send(const core::Json& value, Done done) {
    std::string line;
    try {
        line = value.dump();
    } catch (const std::exception& error) {
        // A value that cannot be dumped fails at once and never reaches the queue.
        done(core::fail(error.what()));
        return;
    }
    send_line(std::move(line), std::move(done));
}

void ChatInput::send_line(std::string line, Done done) {
    line.push_back('\n');
    {
        std::lock_guard guard(m_lock);
        if (!m_closing) {
            m_queue.push_back(Line{std::move(line), std::move(done)});
            // `m_writing` means that a write_next is posted or a write is under way. That chain
            // will reach the new line by itself, and starting a second would put two writes on the
            // pipe.
            if (m_writing)
                return;
            m_writing = true;
            boost::asio::post(m_strand, [self = shared_from_this()] { self->write_next(); });
            return;
        }
    }
    // `done` was moved only on the queued path, so it is still whole here; the lock is free, so it
    // may send again.
    done(core::fail(chat_ended_text));
}

void ChatInput::write_next() {
    const std::string* bytes = nullptr;
    bool closing = false;
    {
        std::lock_guard guard(m_lock);
        if (m_queue.empty()) {
            // Cleared under the same lock that saw the queue empty: a line pushed right after
            // finds no writer and posts a new one, so none is left stranded.
            m_writing = false;
            closing = m_closing;
        } else {
            // The front stays in place until its write ends; pushes only add at the back.
            bytes = &m_queue.front().bytes;
        }
    }
    if (bytes == nullptr) {
        // Reached only with an empty queue, which is how the lines queued before the close get out
        // first.
        if (closing)
            shut();
        return;
    }
    boost::asio::async_write(
        m_stream, boost::asio::buffer(*bytes),
        boost::asio::bind_executor(m_strand, [self = shared_from_this()](boost::system::error_code error, std::size_t) {
            Line done;
            {
                std::lock_guard guard(self->m_lock);
                // Taken off before its callback runs, so that `done` is called without the lock
                // and the next round finds the following line in front.
                done = std::move(self->m_queue.front());
                self->m_queue.pop_front();
            }
            // A close cancels the write in flight, and a write begun after it finds no descriptor;
            // both are told as the chat's end, not as a pipe error.
            if (error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor)
                done.done(core::fail(chat_ended_text));
            else if (error)
                done.done(core::fail(platform::pipe_error_text(error)));
            else
                done.done({});
            // Goes on after an error too, so that every line left gets its `done`. With three
            // lines queued at a close_now, the first is cancelled, the other two fail in turn, and
            // the empty queue then leads to shut().
            self->write_next();
        }));
}

void ChatInput::shut() {
    boost::system::error_code ignored;
    m_stream.close(ignored);
    std::function<void()> closed;
    {
        std::lock_guard guard(m_lock);
        // shut() can run more than once; moving the callback out lets only the first run call it.
        closed = std::move(m_closed);
        m_closed = nullptr;
    }
    if (closed)
        closed();
}

void ChatInput::close_after_queued(std::function<void()> closed) {
    bool idle = false;
    {
        std::lock_guard guard(m_lock);
        if (m_closing) {
            idle = true;  // closed or closing already: the first caller's wait stands
        } else {
            m_closing = true;
            m_closed = std::move(closed);
            // With no writer active, a write_next is posted just to find the queue empty and shut
            // the pipe.
            if (!m_writing) {
                m_writing = true;
                boost::asio::post(m_strand, [self = shared_from_this()] { self->write_next(); });
            }
        }
    }
    if (idle && closed)
        closed();
}

void ChatInput::close_now() {
    {
        std::lock_guard guard(m_lock);
        // Set before the post, so sends fail from now on even if the strand is busy.
        m_closing = true;
    }
    // Closing cancels a write in flight; its handler then fails the lines left behind it.
    boost::asio::post(m_strand, [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->m_stream.close(ignored);
        bool idle;
        {
            std::lock_guard guard(self->m_lock);
            // An active writer reaches shut() by itself once its lines have failed; only without
            // one must it be called here, so that a waiting `closed` is still told.
            idle = !self->m_writing;
        }
        if (idle)
            self->shut();
    });
}

boost::asio::awaitable<core::Result<void>> chat_line_send(std::shared_ptr<ChatInput> input, core::Json value) {
    auto written = callback_await<core::Result<void>>(
        [input = std::move(input), value = std::move(value)](auto done) { input->send(value, std::move(done)); });
    co_return co_await std::move(written);
}

}  // namespace corvanta::host

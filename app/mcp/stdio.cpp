// The tool server's loop. Standard input is read on a thread of its own and lines are written on
// another, so the runtime between them never blocks: it answers a ping while tool calls wait on the
// bridge, cancels a call when asked, and runs a bounded number of calls at once.
#include "app/mcp/stdio.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/base/product.hpp"
#include "core/mcp/framing.hpp"
#include "core/mcp/methods.hpp"
#include "host/mcp/bridge_client.hpp"
#include "platform/base/self.hpp"

namespace corvanta::app::mcp {

namespace {

namespace asio = boost::asio;
using core::Json;
using namespace std::chrono_literals;

constexpr std::size_t k_calls_at_once = 16;
// At the end of input, how long the calls in flight get to answer before they are dropped.
constexpr auto k_drain_limit = 3s;
// Input read ahead of what the runtime has taken, plus output not yet written: past this the
// reader waits, so a client that floods calls or never reads its answers cannot grow memory.
constexpr std::size_t k_backlog_limit = 64 * 1024 * 1024;
constexpr std::size_t k_read_chunk = 65536;

std::mutex g_stdout_lock;

std::string line_text(const Json& value) {
    std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    return line;
}

void line_write(std::string_view line) {
    std::lock_guard guard(g_stdout_lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Bytes taken in but not yet done with; the reader waits while there are too many.
class Backlog {
public:
    void add(std::size_t bytes) {
        std::lock_guard guard(m_lock);
        m_bytes += bytes;
    }
    void remove(std::size_t bytes) {
        {
            std::lock_guard guard(m_lock);
            m_bytes -= std::min(bytes, m_bytes);
        }
        m_changed.notify_all();
    }
    void wait_below(std::size_t limit) {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_bytes < limit; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_bytes = 0;
};

// Writes queued lines in order on its own thread.
class LineWriter {
public:
    explicit LineWriter(Backlog& backlog) : m_backlog(backlog) {}

    void start() { m_thread = std::thread([this] { run(); }); }

    void push(const Json& value) {
        std::string line = line_text(value);
        m_backlog.add(line.size());
        {
            std::lock_guard guard(m_lock);
            m_queue.push_back(std::move(line));
        }
        m_changed.notify_all();
    }

    // Lets the queue empty for up to `limit`; a writer still stuck on an output nobody reads is
    // left behind rather than waited for.
    void finish(std::chrono::milliseconds limit) {
        std::unique_lock guard(m_lock);
        m_closing = true;
        m_changed.notify_all();
        if (m_changed.wait_for(guard, limit, [&] { return m_finished; })) {
            guard.unlock();
            m_thread.join();
        } else {
            guard.unlock();
            m_thread.detach();
        }
    }

private:
    void run() {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_changed.wait(guard, [&] { return m_closing || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            std::string line = std::move(m_queue.front());
            m_queue.pop_front();
            guard.unlock();
            line_write(line);
            m_backlog.remove(line.size());
            guard.lock();
        }
        m_finished = true;
        m_changed.notify_all();
    }

    Backlog& m_backlog;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_queue;
    bool m_closing = false;
    bool m_finished = false;
    std::thread m_thread;
};

// Everything below runs on the runtime's one thread.
class ToolServer {
public:
    ToolServer(asio::io_context& io, LineWriter& writer, Backlog& backlog)
        : m_io(io), m_writer(writer), m_backlog(backlog), m_drain(io), m_bridge_file(host::bridge_file_path()) {}

    void line_take(core::McpLine line, std::size_t bytes) {
        if (line.kind == core::McpLine::Kind::Reply)
            m_writer.push(line.value);
        if (line.kind != core::McpLine::Kind::Message) {
            m_backlog.remove(bytes);
            return;
        }
        core::McpPlan plan = core::mcp_request_plan(line.value, core::product_version);
        switch (plan.kind) {
        case core::McpPlan::Kind::Reply:
            m_writer.push(plan.reply);
            break;
        case core::McpPlan::Kind::Bridge:
            m_waiting.push_back(Call{line.value["id"], std::move(plan.call), std::move(plan.finish), bytes, ++m_serial});
            calls_start();
            return;
        case core::McpPlan::Kind::Cancel:
            cancel(plan.cancel);
            break;
        case core::McpPlan::Kind::Nothing:
            break;
        }
        m_backlog.remove(bytes);
    }

    void input_end() {
        m_input_ended = true;
        m_drain.expires_after(k_drain_limit);
        m_drain.async_wait([this](const boost::system::error_code& error) {
            if (error)
                return;
            for (auto& call : m_running)
                call.exchange->abandon();
            m_running.clear();
            m_waiting.clear();
            stop_when_done();
        });
        stop_when_done();
    }

private:
    struct Call {
        Json id;
        core::BridgeCall call;
        std::function<Json(core::Result<Json>)> finish;
        std::size_t bytes = 0;
        std::uint64_t serial = 0;
        std::optional<host::BridgeExchange> exchange;
    };

    void calls_start() {
        while (m_running.size() < k_calls_at_once && !m_waiting.empty()) {
            m_running.push_back(std::move(m_waiting.front()));
            m_waiting.pop_front();
            Call& call = m_running.back();
            m_backlog.remove(call.bytes);
            const std::uint64_t serial = call.serial;
            call.exchange = host::bridge_call(m_io.get_executor(), call.call, m_bridge_file,
                                              [this, serial](core::Result<Json> outcome) { answered(serial, std::move(outcome)); });
        }
    }

    void answered(std::uint64_t serial, core::Result<Json> outcome) {
        auto found = std::find_if(m_running.begin(), m_running.end(), [&](const Call& call) { return call.serial == serial; });
        if (found == m_running.end())
            return;
        m_writer.push(found->finish(std::move(outcome)));
        m_running.erase(found);
        calls_start();
        stop_when_done();
    }

    // A cancelled request gets no answer at all; its bridge connection is closed.
    void cancel(const Json& id) {
        for (auto call = m_running.begin(); call != m_running.end();) {
            if (call->id == id) {
                call->exchange->abandon();
                call = m_running.erase(call);
            } else {
                ++call;
            }
        }
        for (auto call = m_waiting.begin(); call != m_waiting.end();) {
            if (call->id == id) {
                m_backlog.remove(call->bytes);
                call = m_waiting.erase(call);
            } else {
                ++call;
            }
        }
        calls_start();
        stop_when_done();
    }

    void stop_when_done() {
        if (m_input_ended && m_running.empty() && m_waiting.empty()) {
            m_drain.cancel();
            m_io.stop();
        }
    }

    asio::io_context& m_io;
    LineWriter& m_writer;
    Backlog& m_backlog;
    asio::steady_timer m_drain;
    std::filesystem::path m_bridge_file;
    std::list<Call> m_running;
    std::deque<Call> m_waiting;
    std::uint64_t m_serial = 0;
    bool m_input_ended = false;
};

// Reads standard input in chunks as they come, classifies each line and hands it to the runtime in
// order. The stream buffer's refill is a single read of what is there, never a wait for a full chunk.
void input_read(asio::io_context& io, ToolServer& server, Backlog& backlog) {
    core::McpLineSplitter splitter;
    std::streambuf* input = std::cin.rdbuf();
    char buffer[k_read_chunk];
    auto hand_on = [&](core::McpInputLine&& line) {
        const std::size_t bytes = line.text.size();
        core::McpLine sorted = line.too_long ? core::McpLine{core::McpLine::Kind::Reply, core::mcp_line_too_long(core::mcp_line_limit)}
                                             : core::mcp_line_classify(line.text);
        backlog.add(bytes);
        asio::post(io, [&server, sorted = std::move(sorted), bytes]() mutable { server.line_take(std::move(sorted), bytes); });
    };
    while (input && input->sgetc() != std::char_traits<char>::eof()) {
        std::streamsize ready = std::clamp<std::streamsize>(input->in_avail(), 1, static_cast<std::streamsize>(sizeof buffer));
        std::streamsize got = input->sgetn(buffer, ready);
        if (got <= 0)
            break;
        for (auto& line : splitter.feed(std::string_view(buffer, static_cast<std::size_t>(got))))
            hand_on(std::move(line));
        backlog.wait_below(k_backlog_limit);
    }
    if (auto last = splitter.finish())
        hand_on(std::move(*last));
    asio::post(io, [&server] { server.input_end(); });
}

}  // namespace

void mcp_line_write(const Json& value) { line_write(line_text(value)); }

int mcp_stdio_run() {
    std::optional<asio::io_context> runtime;
    try {
        runtime.emplace(1);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[corvanta-mcp] could not start: %s\n", error.what());
        return 1;
    }
    platform::broken_pipe_ignore();
    std::ios::sync_with_stdio(false);

    Backlog backlog;
    LineWriter writer(backlog);
    ToolServer server(*runtime, writer, backlog);
    auto work = asio::make_work_guard(*runtime);
    std::thread reader;
    try {
        writer.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[corvanta-mcp] could not start: %s\n", error.what());
        return 1;
    }
    try {
        reader = std::thread([&] { input_read(*runtime, server, backlog); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[corvanta-mcp] could not start: %s\n", error.what());
        writer.finish(0ms);
        return 1;
    }
    runtime->run();
    reader.join();
    writer.finish(std::chrono::duration_cast<std::chrono::milliseconds>(k_drain_limit));
    return 0;
}

}  // namespace corvanta::app::mcp

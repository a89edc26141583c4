// Events to the pages: to every window, to one label, or to the dashboard. Any thread; a send never
// blocks and never fails its caller.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/terminals/output_batch.hpp"
#include "platform/shell/shell.hpp"

namespace corvanta::app {

class Events {
public:
    // Sends made before the shell exists are dropped.
    void attach(platform::Shell* shell) { m_shell.store(shell); }

    void emit_all(std::string_view event, const core::Json& payload) const;
    void emit_to_window(std::string_view label, std::string_view event, const core::Json& payload) const;
    void emit_main(std::string_view event, const core::Json& payload) const { emit_to_window("main", event, payload); }
    // The send made on the event loop; `sent` then says whether a page of that window listens to
    // the event and so received it. Without a shell, `sent` is false at once.
    void emit_to_window_then(std::string_view label, std::string_view event, const core::Json& payload,
                             std::function<void(bool sent)> sent) const;

    // Output streams (payload {"id", "data"}, `data` whole UTF-8 characters): the chunks for one
    // window gathered until the event loop takes them, a session's chunks joined, all of them
    // delivered by one page call. `count` is what the caller counts the chunk as; the sum
    // for what no page of that window listened to goes to `unsent` on the event loop. Every chunk
    // of an event brings the same handler.
    using Unsent = std::function<void(const std::string& id, std::uint64_t count)>;
    void emit_stream(std::string_view label, std::string_view event, std::string_view id, std::string_view data,
                     std::uint64_t count, Unsent unsent);

    // Any thread: what the stream holds goes on the next turn of the event loop, ahead of sends
    // made after this call (a session's end never overtakes its last output).
    void stream_drain(std::string_view event);

private:
    struct Stream {
        core::OutputBatch batch;
        Unsent unsent;
        std::chrono::steady_clock::time_point flushed;
    };
    void stream_flush(const std::string& event);

    std::atomic<platform::Shell*> m_shell{nullptr};
    mutable std::mutex m_streams_lock;
    std::map<std::string, Stream, std::less<>> m_streams;
};

// JSON text for the pages; text that is not valid UTF-8 is replaced, never an exception.
std::string json_text(const core::Json& value);

}  // namespace corvanta::app

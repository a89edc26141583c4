// Event sends through the window shell.
#include "app/events.hpp"

#include "core/base/event_name.hpp"

namespace corvanta::app {

namespace {

// Limits timed flushes of one event to about 125 a second.
constexpr std::chrono::milliseconds k_stream_gap{8};

}  // namespace

// Gives compact text on one line and leaves non-ASCII characters unescaped. The replace handler
// matters because the library's default throws on invalid UTF-8.
std::string json_text(const core::Json& value) {
    return value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

void Events::emit_all(std::string_view event, const core::Json& payload) const {
    // The pointer is loaded once, so the check and the send use the same shell.
    platform::Shell* shell = m_shell.load();
    if (!shell || !core::event_name_valid(event))
        return;
    shell->emit_all(std::string(event), json_text(payload));
}

void Events::emit_to_window_then(std::string_view label, std::string_view event, const core::Json& payload,
                                 std::function<void(bool sent)> sent) const {
    platform::Shell* shell = m_shell.load();
    // An invalid event name is answered like a missing shell: false, at once, on the caller's
    // thread.
    if (!shell || !core::event_name_valid(event)) {
        sent(false);
        return;
    }
    // Everything is copied or turned into text now, because the caller's views and payload may be
    // gone when the event loop runs this.
    shell->post([shell, label = std::string(label), event = std::string(event), text = json_text(payload),
                 sent = std::move(sent)] {
        if (!shell->window_listens(label, event)) {
            sent(false);
            return;
        }
        shell->emit_to_window(label, event, text);
        sent(true);
    });
}

void Events::emit_stream(std::string_view label, std::string_view event, std::string_view id, std::string_view data,
                         std::uint64_t count, Unsent unsent) {
    platform::Shell* shell = m_shell.load();
    if (!shell || !core::event_name_valid(event)) {
        unsent(std::string(id), count);
        return;
    }
    bool first;
    std::chrono::milliseconds wait{0};
    {
        std::lock_guard guard(m_streams_lock);
        auto found = m_streams.find(event);
        if (found == m_streams.end())
            found = m_streams.emplace(std::string(event), Stream{}).first;
        found->second.unsent = std::move(unsent);
        // Only a chunk for which append returns true schedules a flush; later ones join the batch
        // that flush will take.
        first = found->second.batch.append(label, id, data, count);
        // The cast drops fractions: a flush 3.7 ms ago counts as 3, so the wait is 5 ms. At 8 ms
        // or more there is no wait.
        auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           found->second.flushed);
        if (since < k_stream_gap)
            wait = k_stream_gap - since;
    }
    // A quiet stream goes at once (an echo is not kept); a busy one at most once a gap, so that the
    // page pays its fixed cost per delivery a few times a frame, not once a read.
    if (!first)
        return;
    // The task holds `this`, so the Events object must outlive every flush still queued.
    auto flush = [this, event = std::string(event)] { stream_flush(event); };
    if (wait.count() > 0)
        shell->post_after(wait, std::move(flush));
    else
        shell->post(std::move(flush));
}

void Events::stream_drain(std::string_view event) {
    platform::Shell* shell = m_shell.load();
    if (!shell)
        return;
    // A delayed flush may still be pending after this one; it then takes whatever has gathered
    // since.
    shell->post([this, event = std::string(event)] { stream_flush(event); });
}

void Events::stream_flush(const std::string& event) {
    platform::Shell* shell = m_shell.load();
    std::vector<core::OutputBatch::Window> windows;
    Unsent unsent;
    {
        std::lock_guard guard(m_streams_lock);
        auto found = m_streams.find(event);
        if (found == m_streams.end())
            return;
        // Batch and handler are taken under the lock but used after its release. Calling `unsent`
        // with it held would deadlock if the handler sent to a stream again.
        windows = found->second.batch.take();
        unsent = found->second.unsent;
        found->second.flushed = std::chrono::steady_clock::now();
    }
    for (auto& window : windows) {
        if (!shell->window_listens(window.label, event)) {
            // Each session's count goes back to the caller, so output that reached no page is
            // still accounted for.
            for (const auto& part : window.parts)
                unsent(part.id, part.count);
            continue;
        }
        std::vector<platform::Shell::StreamPart> parts;
        parts.reserve(window.parts.size());
        for (auto& part : window.parts)
            parts.push_back({std::move(part.id), std::move(part.data)});
        shell->emit_stream_to_window(window.label, event, parts);
    }
}

// Unlike emit_to_window_then, this neither checks for a listener nor reports the result.
void Events::emit_to_window(std::string_view label, std::string_view event, const core::Json& payload) const {
    platform::Shell* shell = m_shell.load();
    if (!shell || !core::event_name_valid(event))
        return;
    shell->emit_to_window(std::string(label), std::string(event), json_text(payload));
}

}  // namespace corvanta::app

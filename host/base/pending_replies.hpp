// Questions the host puts to a page: a fresh identifier, a one-shot answer slot, a time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/base/json.hpp"

namespace corvanta::host {

// One answer, or a closed slot (replaced or cancelled) that the waiter reads as "no answer".
class AnswerSlot {
public:
    void send(core::Json value);
    void close();
    // The answer, or nothing when the slot closed or the time passed first.
    std::optional<core::Json> wait_for(std::chrono::milliseconds limit);
    // For waiters that must not block a thread: `notify` runs once, on the thread that answers or
    // closes the slot, or at once when that already happened.
    void on_settled(std::function<void()> notify);
    // The answer when one came, without waiting.
    std::optional<core::Json> answer();

private:
    void settled();

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::optional<core::Json> m_value;
    bool m_closed = false;
    std::function<void()> m_notify;
};

class PendingReplies {
public:
    struct Opened {
        std::uint64_t id;
        std::shared_ptr<AnswerSlot> slot;
    };

    Opened open();
    void resolve(std::uint64_t id, core::Json value);
    void cancel(std::uint64_t id);

private:
    std::atomic<std::uint64_t> m_next_id{0};
    std::mutex m_lock;
    std::map<std::uint64_t, std::shared_ptr<AnswerSlot>> m_waiting;
};

}  // namespace corvanta::host

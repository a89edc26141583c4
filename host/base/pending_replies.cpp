// Pairs page answers with the requests waiting for them; late and unknown answers are dropped.
#include "host/base/pending_replies.hpp"

namespace corvanta::host {

// The first answer wins: one that comes after it, or after the close, is dropped without waking
// anyone.
void AnswerSlot::send(core::Json value) {
    {
        std::lock_guard guard(m_lock);
        if (m_closed || m_value)
            return;
        m_value = std::move(value);
    }
    settled();
}

void AnswerSlot::close() {
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return;
        // An answer already stored stays, so a waiter that looks after the close still reads it.
        m_closed = true;
    }
    settled();
}

void AnswerSlot::settled() {
    std::function<void()> notify;
    {
        std::lock_guard guard(m_lock);
        // Taken out under the lock, so a send followed by a close runs it once; called after the
        // lock is dropped, so it may call answer(), which locks again.
        notify = std::move(m_notify);
        m_notify = nullptr;
    }
    m_ready.notify_all();
    if (notify)
        notify();
}

void AnswerSlot::on_settled(std::function<void()> notify) {
    {
        // The check and the storing share one hold of the lock, so an answer cannot settle between
        // them and leave `notify` uncalled.
        std::lock_guard guard(m_lock);
        if (!m_value && !m_closed) {
            m_notify = std::move(notify);
            return;
        }
    }
    notify();
}

std::optional<core::Json> AnswerSlot::answer() {
    std::lock_guard guard(m_lock);
    return m_value;
}

std::optional<core::Json> AnswerSlot::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock guard(m_lock);
    // The condition also covers a slot settled before the wait began, and wake-ups without cause.
    m_ready.wait_for(guard, limit, [&] { return m_value.has_value() || m_closed; });
    return m_value;
}

PendingReplies::Opened PendingReplies::open() {
    // Identifiers start at 1.
    std::uint64_t id = m_next_id.fetch_add(1) + 1;
    auto slot = std::make_shared<AnswerSlot>();
    std::shared_ptr<AnswerSlot> replaced;
    {
        std::lock_guard guard(m_lock);
        auto& entry = m_waiting[id];
        replaced = std::move(entry);
        entry = slot;
    }
    if (replaced)
        replaced->close();
    return {id, slot};
}

void PendingReplies::resolve(std::uint64_t id, core::Json value) {
    std::lock_guard guard(m_lock);
    auto found = m_waiting.find(id);
    if (found == m_waiting.end())
        return;
    auto slot = std::move(found->second);
    // The entry goes with its first answer, so a second one for the same identifier finds nothing.
    m_waiting.erase(found);
    slot->send(std::move(value));
}

void PendingReplies::cancel(std::uint64_t id) {
    std::shared_ptr<AnswerSlot> slot;
    {
        std::lock_guard guard(m_lock);
        auto found = m_waiting.find(id);
        if (found == m_waiting.end())
            return;
        slot = std::move(found->second);
        m_waiting.erase(found);
    }
    slot->close();
}

}  // namespace corvanta::host

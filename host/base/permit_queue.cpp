/*
 * Grants permits in the order they were asked for. A release with someone waiting leaves
 * `m_available` alone, since the permit only changes hands. Callbacks run outside the lock, so
 * they may call acquire or release themselves.
 */
#include "host/base/permit_queue.hpp"

#include <utility>

namespace corvanta::host {

void PermitQueue::acquire(std::function<void()> granted) {
    {
        std::lock_guard guard(m_lock);
        if (m_available == 0) {
            m_waiting.push_back(std::move(granted));
            return;
        }
        --m_available;
    }
    granted();
}

void PermitQueue::release() {
    std::function<void()> next;
    {
        std::lock_guard guard(m_lock);
        if (m_waiting.empty()) {
            ++m_available;
            return;
        }
        next = std::move(m_waiting.front());
        m_waiting.pop_front();
    }
    next();
}

}  // namespace corvanta::host

// A counting pool of permits whose waiters queue a callback instead of blocking: a release hands
// its permit straight to the oldest waiter.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace corvanta::host {

class PermitQueue {
public:
    explicit PermitQueue(std::size_t count) : m_available(count) {}
    PermitQueue(const PermitQueue&) = delete;
    PermitQueue& operator=(const PermitQueue&) = delete;

    // `granted` runs once with a permit held: at once on this thread when one is free, else on the
    // thread of the release that frees one. It must give the permit back with release().
    void acquire(std::function<void()> granted);
    void release();

private:
    std::mutex m_lock;
    std::size_t m_available;
    std::deque<std::function<void()>> m_waiting;
};

}  // namespace corvanta::host

// A permit of a PermitQueue taken from a coroutine and held for a scope: the asynchronous lock a
// task keeps across its waits.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "host/base/callback_await.hpp"
#include "host/base/permit_queue.hpp"

namespace corvanta::host {

class PermitHeld {
public:
    explicit PermitHeld(PermitQueue& queue) : m_queue(&queue) {}
    PermitHeld(PermitHeld&& other) noexcept : m_queue(std::exchange(other.m_queue, nullptr)) {}
    PermitHeld& operator=(PermitHeld&&) = delete;
    ~PermitHeld() { release(); }

    void release() {
        if (m_queue)
            std::exchange(m_queue, nullptr)->release();
    }

private:
    PermitQueue* m_queue;
};

inline boost::asio::awaitable<PermitHeld> permit_take(PermitQueue& queue) {
    auto granted = callback_await<bool>([&queue](auto done) {
        queue.acquire([done = std::move(done)]() mutable { done(true); });
    });
    co_await std::move(granted);
    co_return PermitHeld(queue);
}

}  // namespace corvanta::host

// An awaitable lock (Asio 1.74 has none): held across waits, handed to waiters in arrival order,
// and a waiter resumes on its own executor. A gate that callers wait on while it is shut.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "host/base/awaitable.hpp"
#include "host/base/callback_await.hpp"

namespace corvanta::host {

class AsyncLock;

// Owns the lock while it lives; `unlock` and `relock` let an operation step out for a wait that
// must not hold it.
class AsyncLockGuard {
public:
    explicit AsyncLockGuard(AsyncLock& lock) : m_lock(&lock) {}
    AsyncLockGuard(AsyncLockGuard&& other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)), m_held(other.m_held) {}
    AsyncLockGuard(const AsyncLockGuard&) = delete;
    AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;
    ~AsyncLockGuard() { unlock(); }

    void unlock();
    boost::asio::awaitable<void> relock();

private:
    AsyncLock* m_lock;
    bool m_held = true;
};

class AsyncLock {
public:
    boost::asio::awaitable<AsyncLockGuard> lock() {
        co_await acquire();
        co_return AsyncLockGuard(*this);
    }

    boost::asio::awaitable<void> acquire() {
        {
            std::lock_guard guard(m_mutex);
            if (!m_held) {
                m_held = true;
                co_return;
            }
        }
        auto start = [this](std::function<void(bool)> done) {
            std::unique_lock guard(m_mutex);
            if (!m_held) {
                m_held = true;
                guard.unlock();
                done(true);
                return;
            }
            m_waiters.push_back([done = std::move(done)] { done(true); });
        };
        auto waiting = callback_await<bool>(std::move(start));
        (void)co_await std::move(waiting);
    }

    // Passes the lock straight to the first waiter, if any.
    void release() {
        std::function<void()> next;
        {
            std::lock_guard guard(m_mutex);
            if (m_waiters.empty()) {
                m_held = false;
                return;
            }
            next = std::move(m_waiters.front());
            m_waiters.pop_front();
        }
        next();
    }

private:
    std::mutex m_mutex;
    bool m_held = false;
    std::deque<std::function<void()>> m_waiters;
};

inline void AsyncLockGuard::unlock() {
    if (m_lock != nullptr && m_held) {
        m_held = false;
        m_lock->release();
    }
}

inline boost::asio::awaitable<void> AsyncLockGuard::relock() {
    if (!m_held) {
        co_await m_lock->acquire();
        m_held = true;
    }
}

// Open by default; callers of `passed` wait while it is shut.
class AsyncGate {
public:
    void shut() {
        std::lock_guard guard(m_mutex);
        m_open = false;
    }
    void open() {
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard guard(m_mutex);
            m_open = true;
            waiting.swap(m_waiters);
        }
        for (auto& wake : waiting)
            wake();
    }
    boost::asio::awaitable<void> passed() {
        auto start = [this](std::function<void(bool)> done) {
            std::unique_lock guard(m_mutex);
            if (m_open) {
                guard.unlock();
                done(true);
                return;
            }
            m_waiters.push_back([done = std::move(done)] { done(true); });
        };
        {
            std::lock_guard guard(m_mutex);
            if (m_open)
                co_return;
        }
        auto waiting = callback_await<bool>(std::move(start));
        (void)co_await std::move(waiting);
    }

private:
    std::mutex m_mutex;
    bool m_open = true;
    std::vector<std::function<void()>> m_waiters;
};

}  // namespace corvanta::host

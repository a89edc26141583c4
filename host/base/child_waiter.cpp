/*
 * Runs child processes from one thread and reports how each ended through its callback on that
 * thread. Callers only queue a start under the lock and wake the driver; the loop starts the
 * children and waits for them. The coroutine form wraps the same queue and resumes on its own
 * executor.
 */
#include "host/base/child_waiter.hpp"

#include "host/base/callback_await.hpp"
#include "platform/base/thread.hpp"

namespace corvanta::host {

ChildWaiter::ChildWaiter() {
    m_thread = std::thread([this] {
        platform::thread_name_set("child-waiter");
        loop();
    });
}

// The flag is set before the wake, so the woken loop sees it. The join means this must not run
// inside a callback, as a thread cannot join itself.
ChildWaiter::~ChildWaiter() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_driver.wake();
    m_thread.join();
}

void ChildWaiter::run(platform::ProcessSpawn spawn, std::chrono::nanoseconds limit, Done done) {
    {
        std::lock_guard guard(m_lock);
        m_starts.push_back(Start{std::move(spawn), limit, std::move(done)});
    }
    m_driver.wake();
}

boost::asio::awaitable<core::Result<platform::ProcessEnd>> ChildWaiter::run(platform::ProcessSpawn spawn,
                                                                            std::chrono::nanoseconds limit) {
    auto start = [this, spawn = std::move(spawn), limit](Done done) mutable {
        run(std::move(spawn), limit, std::move(done));
    };
    auto ended = callback_await<core::Result<platform::ProcessEnd>>(std::move(start));
    co_return co_await std::move(ended);
}

void ChildWaiter::loop() {
    for (;;) {
        std::deque<Start> starts;
        {
            std::lock_guard guard(m_lock);
            if (m_stopping)
                return;
            starts.swap(m_starts);
        }
        // Callbacks run outside the lock, so a caller may start its next child from inside one.
        for (Start& start : starts) {
            // A child that fails to start is answered at once and never enters m_running.
            auto started = m_driver.start(start.spawn, start.limit);
            if (started)
                m_running.emplace(*started, std::move(start.done));
            else
                start.done(core::fail(started.error()));
        }
        for (auto& [key, ended] : m_driver.wait()) {
            auto found = m_running.find(key);
            if (found == m_running.end())
                continue;
            // The entry is removed before the callback runs, so an end is delivered once.
            Done done = std::move(found->second);
            m_running.erase(found);
            done(std::move(ended));
        }
    }
}

}  // namespace corvanta::host

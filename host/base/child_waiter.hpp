// Short-lived children (git and the like) waited for without holding a worker: one thread of its
// own polls every child's pipes and pidfd at once and reports each end to its caller.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "platform/process/process.hpp"

namespace corvanta::host {

class ChildWaiter {
public:
    // Runs on the waiter's thread: it must only hand the end on (post, resolve, store), never block.
    using Done = std::function<void(core::Result<platform::ProcessEnd>)>;

    ChildWaiter();
    ~ChildWaiter();  // kills and reaps the children still running; their callers are not told
    ChildWaiter(const ChildWaiter&) = delete;
    ChildWaiter& operator=(const ChildWaiter&) = delete;

    // Any thread. `done` gets the child's end, or the reason it could not start, exactly once.
    void run(platform::ProcessSpawn spawn, std::chrono::nanoseconds limit, Done done);

    // The same from a coroutine, resumed on its own executor.
    boost::asio::awaitable<core::Result<platform::ProcessEnd>> run(platform::ProcessSpawn spawn,
                                                                   std::chrono::nanoseconds limit);

private:
    struct Start {
        platform::ProcessSpawn spawn;
        std::chrono::nanoseconds limit;
        Done done;
    };

    void loop();

    platform::ProcessDriver m_driver;
    std::mutex m_lock;
    std::deque<Start> m_starts;
    bool m_stopping = false;
    std::map<platform::ProcessDriver::Key, Done> m_running;  // waiter thread only
    std::thread m_thread;
};

}  // namespace corvanta::host

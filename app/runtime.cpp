// Worker threads of the asynchronous runtime.
#include "app/runtime.hpp"

#include <boost/asio/post.hpp>

#include "platform/base/thread.hpp"

namespace corvanta::app {

namespace {
constexpr int k_workers = 4;
constexpr int k_blocking = 4;
}  // namespace

// The guard keeps the workers' run calls from returning while there is nothing to do.
Runtime::Runtime() : m_guard(boost::asio::make_work_guard(m_io)), m_blocking(k_blocking) {
    for (int i = 0; i < k_workers; ++i) {
        m_threads.emplace_back([this, i] {
            platform::thread_name_set("runtime-" + std::to_string(i));
            m_io.run();
        });
    }
}

Runtime::~Runtime() {
    m_guard.reset();
    // Stopping drops handlers still queued; the joins wait only for those already running.
    m_io.stop();
    for (auto& thread : m_threads)
        thread.join();
    // The blocking pool ends after the workers, and a job already running is waited for.
    m_blocking.stop();
    m_blocking.join();
}

void Runtime::spawn_blocking(std::function<void()> work) { boost::asio::post(m_blocking, std::move(work)); }

}  // namespace corvanta::app

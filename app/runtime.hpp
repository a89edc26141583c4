// The asynchronous runtime: a small pool that runs what only awaits (the bridge, local servers,
// awaiting command tasks, timers), and a blocking pool of its own for work that holds its thread.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace corvanta::app {

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return m_io; }
    void spawn_blocking(std::function<void()> work);

private:
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    std::vector<std::thread> m_threads;
    boost::asio::thread_pool m_blocking;
};

}  // namespace corvanta::app

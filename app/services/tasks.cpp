/*
 * Launches background tasks on one io_context so that they fail separately: service_tasks_start
 * moves each into shared ownership and spawns task_run, which awaits it and turns an error or
 * exception into a log line.
 */
#include "app/services/tasks.hpp"

#include <exception>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "host/log/log.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::services";

// The coroutine's own shared pointer keeps run and its captures alive after the caller's vector is
// gone.
boost::asio::awaitable<void> task_run(std::shared_ptr<ServiceTask> task) {
    std::string failure;
    try {
        auto ran = co_await task->run();
        if (!ran)
            failure = ran.error();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        // Without these handlers the exception would vanish, since detached discards it.
        failure = "an unknown error";
    }
    if (!failure.empty())
        host::log_error(task->target, "{} stopped: {}", task->name, failure);
}

}  // namespace

void service_tasks_start(boost::asio::io_context& io, std::vector<ServiceTask> tasks) {
    for (std::size_t at = 0; at < tasks.size(); ++at) {
        auto task = std::make_shared<ServiceTask>(std::move(tasks[at]));
        if (!task->run) {
            // A skipped task still uses up its number, so task 3 stays 3 when task 2 is empty.
            host::log_debug(k_target, "background task {}, {}: not part of this build", at + 1, task->name);
            continue;
        }
        host::log_debug(k_target, "background task {}, {}: started", at + 1, task->name);
        boost::asio::co_spawn(io, task_run(task), boost::asio::detached);
    }
}

}  // namespace corvanta::app

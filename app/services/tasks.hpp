// The background tasks that run behind the dashboard: started in a fixed order, side by side,
// each on its own, so that one that fails or is missing holds up none of the others.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/base/awaitable.hpp"
#include <boost/asio/io_context.hpp>

#include "core/base/result.hpp"

namespace corvanta::app {

struct ServiceTask {
    std::string name;    // for the log: "the hook endpoint"
    std::string target;  // where its failure is logged
    // Empty while the subsystem is not part of this build.
    std::function<boost::asio::awaitable<core::Result<void>>()> run;
};

// Starts each task on `io` in the order given and waits for none of them. An empty task is
// skipped; a task that fails, or throws, is logged under its own target and ends alone.
void service_tasks_start(boost::asio::io_context& io, std::vector<ServiceTask> tasks);

}  // namespace corvanta::app

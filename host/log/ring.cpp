// The process-wide ring of recent log lines; lines are formatted before the lock is taken, so the
// lock only guards the queue itself.
#include "host/log/ring.hpp"

#include <chrono>
#include <mutex>

#include "core/log/line.hpp"

namespace corvanta::host {

namespace {

struct LogRing {
    std::mutex lock;
    std::deque<std::string> lines;
};

LogRing& ring() {
    static LogRing instance;
    return instance;
}

std::int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::floor<std::chrono::seconds>(since).count();
}

}  // namespace

void log_ring_push(core::LogLevel level, std::string_view target, std::string_view message) {
    std::string line = core::log_line_format(unix_seconds_now(), level, target, message);
    LogRing& instance = ring();
    std::lock_guard guard(instance.lock);
    while (instance.lines.size() >= core::log_ring_capacity)
        instance.lines.pop_front();
    instance.lines.push_back(std::move(line));
}

std::deque<std::string> log_ring_lines() {
    LogRing& instance = ring();
    std::lock_guard guard(instance.lock);
    return instance.lines;
}

std::string support_log_text() {
    LogRing& instance = ring();
    std::lock_guard guard(instance.lock);
    return core::support_log_text(instance.lines);
}

}  // namespace corvanta::host

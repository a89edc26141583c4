// The last 300 log lines, kept in memory for support reports.
#pragma once

#include <deque>
#include <string>

#include "core/log/filter.hpp"

namespace corvanta::host {

void log_ring_push(core::LogLevel level, std::string_view target, std::string_view message);
std::deque<std::string> log_ring_lines();
std::string support_log_text();

}  // namespace corvanta::host

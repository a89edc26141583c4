// Process-wide logging: console on stderr, the filter from CORVANTA_LOG, every line also in the ring.
#pragma once

#include <string_view>

#include <fmt/format.h>

#include "core/log/filter.hpp"

namespace corvanta::host {

// `filter_env` is CORVANTA_LOG (null when unset); `no_color` is NO_COLOR (null when unset).
void log_init(const char* filter_env, const char* no_color);

bool log_enabled(std::string_view target, core::LogLevel level);
void log_event(core::LogLevel level, std::string_view target, std::string_view message);

template <typename... Args>
void log_at(core::LogLevel level, std::string_view target, fmt::format_string<Args...> format,
            Args&&... args) {
    if (!log_enabled(target, level))
        return;
    log_event(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log_at(core::LogLevel::Error, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log_at(core::LogLevel::Warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log_at(core::LogLevel::Info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log_at(core::LogLevel::Debug, target, f, std::forward<Args>(a)...);
}

}  // namespace corvanta::host

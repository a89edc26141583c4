// Logging: our own target filter decides, spdlog only writes the console line; every event that
// passes also goes to the ring.
#include "host/log/log.hpp"

#include <atomic>
#include <memory>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "host/log/ring.hpp"

namespace corvanta::host {

namespace {

// Keeps the filter and the console logger together in one immutable snapshot, which log_init
// builds and the logging calls read. Until log_init has run there is no snapshot, and events are
// dropped silently. Each event loads the snapshot once, so its filter decision and its console
// write belong to the same configuration.
struct LogState {
    core::LogFilter filter;
    std::shared_ptr<spdlog::logger> console;
};

// Replaced whole by log_init, so readers on other threads never see half a filter.
std::atomic<std::shared_ptr<const LogState>> g_state;

spdlog::level::level_enum spdlog_level(core::LogLevel level) {
    switch (level) {
    case core::LogLevel::Trace: return spdlog::level::trace;
    case core::LogLevel::Debug: return spdlog::level::debug;
    case core::LogLevel::Info: return spdlog::level::info;
    case core::LogLevel::Warn: return spdlog::level::warn;
    case core::LogLevel::Error: return spdlog::level::err;
    }
    // Reached only by a value outside the enumerators, which is then logged as an error.
    return spdlog::level::err;
}

// Our level words ("WARN", not spdlog's "warning"), padded to five.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&,
                spdlog::memory_buf_t& out) override {
        const char* name = "ERROR";
        switch (message.level) {
        case spdlog::level::trace: name = "TRACE"; break;
        case spdlog::level::debug: name = "DEBUG"; break;
        case spdlog::level::info: name = "INFO "; break;
        case spdlog::level::warn: name = "WARN "; break;
        default: break;
        }
        // Copies exactly five characters, so each name above must be padded to that length.
        out.append(name, name + 5);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

}  // namespace

void log_init(const char* filter_env, const char* no_color) {
    // An empty NO_COLOR counts as unset and keeps the colours on.
    const bool colours = no_color == nullptr || *no_color == '\0';
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(
        colours ? spdlog::color_mode::always : spdlog::color_mode::never);
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flag must be known before set_pattern, which compiles the pattern and looks up '*' at
    // that point.
    formatter->add_flag<LevelFlag>('*');
    formatter->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %v");
    sink->set_formatter(std::move(formatter));

    auto console = std::make_shared<spdlog::logger>("corvanta", std::move(sink));
    // Every event that reaches spdlog has passed our filter already.
    console->set_level(spdlog::level::trace);
    console->flush_on(spdlog::level::trace);

    auto state = std::make_shared<const LogState>(
        LogState{core::LogFilter::from_env(filter_env), std::move(console)});
    g_state.store(std::move(state));
}

bool log_enabled(std::string_view target, core::LogLevel level) {
    // The local pointer keeps this snapshot alive even if log_init replaces it meanwhile.
    const std::shared_ptr<const LogState> state = g_state.load();
    return state != nullptr && state->filter.enabled(target, level);
}

void log_event(core::LogLevel level, std::string_view target, std::string_view message) {
    const std::shared_ptr<const LogState> state = g_state.load();
    // Checked again because log_event can be called directly, without the test in log_at.
    if (state == nullptr || !state->filter.enabled(target, level))
        return;
    std::string line;
    line.reserve(target.size() + 2 + message.size());
    line.append(target).append(": ").append(message);
    // Passed as finished text, not as a format string, so braces in a message are printed as they
    // are.
    state->console->log(spdlog_level(level), spdlog::string_view_t(line.data(), line.size()));
    log_ring_push(level, target, message);
}

}  // namespace corvanta::host

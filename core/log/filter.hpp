// The log filter read from CORVANTA_LOG: bare levels and target=level directives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::core {

enum class LogLevel { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

const char* log_level_name(LogLevel level);  // "TRACE" … "ERROR"

class LogFilter {
public:
    // Unset, or one directive that does not parse: "info". Set but empty: nothing passes.
    static LogFilter from_env(const char* value);
    static std::optional<LogFilter> parse(std::string_view directives);

    bool enabled(std::string_view target, LogLevel level) const;
    // The lowest level any directive lets through, so callers can skip formatting early.
    std::optional<LogLevel> most_verbose() const;

private:
    struct Directive {
        std::string target;          // empty: every target
        std::optional<LogLevel> max;  // nothing: off
    };
    std::vector<Directive> m_directives;
};

}  // namespace corvanta::core

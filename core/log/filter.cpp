// CORVANTA_LOG directives: a bare level, "target=level", or a bare target (all of its events).
#include "core/log/filter.hpp"

#include <algorithm>

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

// Turns a comma-separated directive string into a list of target and threshold pairs, then answers
// whether an event of a given target and level passes. LogFilter::from_env falls back to "info"
// when parse rejects the text, and parse classifies each item with the helpers below. enabled
// picks the single most specific directive that covers a target and compares against its
// threshold, while most_verbose gives a floor across the whole list. The level order Trace to
// Error carries the comparisons, so a lower threshold lets more through.
struct LevelWord {
    bool known = false;
    std::optional<LogLevel> max;  // nothing: off
};

LevelWord level_word(std::string_view word) {
    static constexpr struct {
        std::string_view name;
        std::optional<LogLevel> max;
    } words[] = {
        {"trace", LogLevel::Trace}, {"debug", LogLevel::Debug}, {"info", LogLevel::Info},
        {"warn", LogLevel::Warn},   {"error", LogLevel::Error}, {"off", std::nullopt},
    };
    for (const auto& entry : words) {
        // Case is folded, so "WARN" and "warn" give the same threshold.
        if (ascii_equal_folded(word, entry.name))
            return {true, entry.max};
    }
    // known stays false here, which tells an unknown word apart from "off", where known is true
    // and max is empty.
    return {};
}

// Module paths such as "corvanta_host::settings"; anything else is a typo, not a target.
bool target_word(std::string_view word) {
    if (word.empty())
        return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        // isalnum is undefined for negative values, which a plain char above 0x7F can have.
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '_' || c == ':' || c == '-' || c == '.';
    });
}

std::string_view ascii_trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool target_covers(std::string_view directive, std::string_view target) {
    if (directive.empty())
        return true;
    if (!target.starts_with(directive))
        return false;
    // The remainder must be empty or start a new path segment: "corvanta_host" covers
    // "corvanta_host::settings" but not "corvanta_hosting".
    return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

}  // namespace

const char* log_level_name(LogLevel level) {
    switch (level) {
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "ERROR";
}

std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
    LogFilter filter;
    while (true) {
        const std::size_t comma = directives.find(',');
        const std::string_view item = ascii_trim(directives.substr(0, comma));
        // Empty items are skipped, so "info,,core=debug" and a trailing comma parse, and an empty
        // string gives a filter with no directives.
        if (!item.empty()) {
            const std::size_t equals = item.find('=');
            if (equals == std::string_view::npos) {
                // Levels are tried before targets because a word such as "debug" would also pass
                // target_word.
                if (const LevelWord level = level_word(item); level.known)
                    filter.m_directives.push_back({"", level.max});
                else if (target_word(item))
                    filter.m_directives.push_back({std::string(item), LogLevel::Trace});
                else
                    return std::nullopt;
            } else {
                const std::string_view target = ascii_trim(item.substr(0, equals));
                // Only the first "=" splits, so "a=info=x" looks up "info=x" as a level and the
                // whole parse fails.
                const LevelWord level = level_word(ascii_trim(item.substr(equals + 1)));
                if (!target_word(target) || !level.known)
                    return std::nullopt;
                filter.m_directives.push_back({std::string(target), level.max});
            }
        }
        if (comma == std::string_view::npos)
            break;
        directives.remove_prefix(comma + 1);
    }
    return filter;
}

LogFilter LogFilter::from_env(const char* value) {
    if (value != nullptr) {
        if (std::optional<LogFilter> parsed = parse(value))
            return std::move(*parsed);
    }
    // "info" is in level_word's table, so this optional holds a value.
    return *parse("info");
}

bool LogFilter::enabled(std::string_view target, LogLevel level) const {
    const Directive* best = nullptr;
    for (const Directive& directive : m_directives) {
        if (!target_covers(directive.target, target))
            continue;
        // The most specific target wins; among equals the later directive.
        if (best == nullptr || directive.target.size() >= best->target.size())
            best = &directive;
    }
    // The winner decides alone: with "info,core=off", an error from "core::log" is refused
    // although the bare level would pass it.
    return best != nullptr && best->max.has_value() && level >= *best->max;
}

std::optional<LogLevel> LogFilter::most_verbose() const {
    std::optional<LogLevel> lowest;
    for (const Directive& directive : m_directives) {
        // Overrides are ignored, so the result is only a floor: "trace,info" gives Trace here,
        // while enabled applies Info.
        if (directive.max && (!lowest || *directive.max < *lowest))
            lowest = directive.max;
    }
    return lowest;
}

}  // namespace corvanta::core

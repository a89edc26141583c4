// The CORVANTA_LOG filter: which target and level pass for a given variable.
#include <gtest/gtest.h>

#include "core/log/filter.hpp"

using corvanta::core::LogFilter;
using corvanta::core::LogLevel;

namespace {
namespace filter_test {

// Checks how a filter text of comma-separated directives decides whether a target's message at a
// level is let through. LogFilter::parse reports a malformed text as no value, while from_env
// turns any input into a usable filter, so the tests mostly go through from_env and then ask
// enabled or most_verbose. Each row of this type is one such question, and a null env stands for
// an unset variable, which is not the same as an empty one.
struct FilterCase {
    const char* env;  // null: unset
    const char* target;
    LogLevel level;
    bool passes;
};

// A directive covers its own target and those below it after "::", so corvanta_host=debug reaches
// corvanta_host::pty but not corvanta_hostile, which falls back to the plain warn. The longer
// matching target wins whatever the order: settings=trace beats corvanta_host=error when written
// before it or after it. Level names ignore case, and blanks and empty pieces between commas are
// skipped.
TEST(LogFilter, DirectivesDecideByMostSpecificTarget) {
    const FilterCase cases[] = {
        {nullptr, "corvanta_host::pty", LogLevel::Info, true},
        {nullptr, "corvanta_host::pty", LogLevel::Debug, false},
        {"debug", "any", LogLevel::Debug, true},
        {"debug", "any", LogLevel::Trace, false},
        {"WARN", "any", LogLevel::Warn, true},
        {"WARN", "any", LogLevel::Info, false},
        {"warn,corvanta_host=debug", "corvanta_host", LogLevel::Debug, true},
        {"warn,corvanta_host=debug", "corvanta_host::pty", LogLevel::Debug, true},
        {"warn,corvanta_host=debug", "corvanta_hostile", LogLevel::Debug, false},
        {"warn,corvanta_host=debug", "corvanta_hostile", LogLevel::Warn, true},
        {"corvanta_host=error,corvanta_host::settings=trace", "corvanta_host::settings", LogLevel::Trace, true},
        {"corvanta_host=error,corvanta_host::settings=trace", "corvanta_host::pty", LogLevel::Warn, false},
        {"corvanta_host::settings=trace,corvanta_host=error", "corvanta_host::settings::writer", LogLevel::Trace, true},
        {"info,a=off", "a::b", LogLevel::Error, false},
        {"info,a=off", "ab", LogLevel::Info, true},
        // A bare target lets all of its events through; targets not named stay off.
        {"corvanta_host", "corvanta_host::bridge", LogLevel::Trace, true},
        {"corvanta_host", "Corvanta::integrations", LogLevel::Error, false},
        {" debug , , a = error ", "a", LogLevel::Warn, false},
        {" debug , , a = error ", "b", LogLevel::Debug, true},
        {"off", "any", LogLevel::Error, false},
        // Set but empty: nothing passes, not even errors.
        {"", "any", LogLevel::Error, false},
        {",", "any", LogLevel::Error, false},
    };
    for (const FilterCase& c : cases) {
        // from_env takes the pointer itself so that null can give the info default while "" gives
        // a filter that passes nothing.
        const LogFilter filter = LogFilter::from_env(c.env);
        EXPECT_EQ(filter.enabled(c.target, c.level), c.passes)
            << "env=" << (c.env ? c.env : "(unset)") << " target=" << c.target
            << " level=" << static_cast<int>(c.level);
    }
}

TEST(LogFilter, OneBadDirectiveMakesTheWholeFilterInfo) {
    // Valid directives beside a bad one are dropped too. In "debug,a=loud" the plain debug must
    // not survive, or the debug checks below would pass messages; the result is the same info
    // level as for an unset variable.
    for (const char* env : {"info,=,x=y=z", "x=y=z", "=debug", "debug,a=loud", "garbage!",
                            "a b", "debug,\xff", "[span]=debug"}) {
        EXPECT_FALSE(LogFilter::parse(env).has_value()) << env;
        const LogFilter filter = LogFilter::from_env(env);
        EXPECT_TRUE(filter.enabled("corvanta_host::pty", LogLevel::Info)) << env;
        EXPECT_FALSE(filter.enabled("corvanta_host::pty", LogLevel::Debug)) << env;
        EXPECT_FALSE(filter.enabled("a", LogLevel::Debug)) << env;
    }
}

TEST(LogFilter, MostVerboseIsTheLowestLevelAnyDirectiveAllows) {
    EXPECT_EQ(LogFilter::from_env(nullptr).most_verbose(), LogLevel::Info);
    // The answer ignores targets: debug is allowed for a alone, yet it is the result for the whole
    // filter. A message at that level can therefore still be refused by enabled.
    EXPECT_EQ(LogFilter::from_env("warn,a=debug,b=off").most_verbose(), LogLevel::Debug);
    EXPECT_EQ(LogFilter::from_env("corvanta_host").most_verbose(), LogLevel::Trace);
    // With nothing allowed there is no level to name, so the result is empty and must be tested
    // before use.
    EXPECT_EQ(LogFilter::from_env("off").most_verbose(), std::nullopt);
    EXPECT_EQ(LogFilter::from_env("").most_verbose(), std::nullopt);
}

TEST(LogFilter, LevelNamesAreUpperCase) {
    EXPECT_STREQ(corvanta::core::log_level_name(LogLevel::Trace), "TRACE");
    EXPECT_STREQ(corvanta::core::log_level_name(LogLevel::Warn), "WARN");
    EXPECT_STREQ(corvanta::core::log_level_name(LogLevel::Error), "ERROR");
}

}  // namespace filter_test
}  // namespace

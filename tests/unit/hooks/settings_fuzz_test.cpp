// The settings fuzz entry over its seed corpus and many deterministic mutations of it, so every
// run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/agent_settings_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace settings_fuzz_test {

// The faults of a hand-edited settings file, and entries that almost look like ours.
const std::string k_fragments[] = {
    "{", "}", "[", "]", "\"", ",", ":", "null", "1e400", "-", "\\u0000", "\\ud800", "\xEF\xBB\xBF", "\xC3", "\xFF",
    "\xC2\xA0", std::string(1, '\0'), "9223372036854775808", "\"hooks\":", "\"CORVANTA_TILE\"",
    "http://127.0.0.1:", "/hook", "65536", "\"type\":\"http\""};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::agent_settings_one>;

TEST(AgentSettingsFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("agent_settings", k_fragments, one), 3u);
    one(std::string(100000, '['));
    one("{\"a\":" + std::string(255, '[') + std::string(255, ']') + "}");
    one("{\"hooks\": {\"Stop\": [{\"hooks\": [" + std::string(5000, '{') + "]}]}}");
}

}  // namespace settings_fuzz_test
}  // namespace

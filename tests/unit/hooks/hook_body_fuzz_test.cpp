// The hook body fuzz entry over its seed corpus and many deterministic mutations of it, so every
// run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/hook_body_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace hook_body_fuzz_test {

// Structural characters and white space of every kind.
const std::string k_fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "1.5", "-1", "\\u0000",
                                   "\\u2028", "\xC2\xA0", "\xE3\x80\x80", "\xC3", "\xFF", "\\ud800",
                                   "18446744073709551616", "\"hook_event_name\":\"Stop\",", "\"port\":0,"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::hook_body_one>;

TEST(HookBodyFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("hook_body", k_fragments, one), 5u);
    one(std::string(100000, '[') + std::string(100000, ']'));
    one("{\"hook_event_name\":\"Stop\",\"last_assistant_message\":\"" + std::string(300000, ' ') + "x\"}");
}

}  // namespace hook_body_fuzz_test
}  // namespace

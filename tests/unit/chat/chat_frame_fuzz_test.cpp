// The chat frame fuzz entry over its seeds and many deterministic mutations of them, so every run
// exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/chat_frame_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace chat_frame_fuzz_test {

const std::string k_fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "true", "1.5", "-1", "-0",
                                   "9223372036854775808", "18446744073709551616", "1e308", "\\u0000",
                                   "\\ud800", "\xC2\xA0", "\xE2\x80\xA8", "\xC3", "\xFF", "\"type\":",
                                   "\"content\":", "\"tool_result\"", "\"can_use_tool\"", "\"text\":\"",
                                   "\"permission_suggestions\":[", "\"rules\":[", " *", "\\\\"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::chat_frame_one>;

TEST(ChatFrameFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("chat_frame", k_fragments, one), 6u);
    one("{\"type\":\"assistant\",\"message\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
    one("{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"content\":" +
        std::string(255, '[') + std::string(255, ']') + "}]}}");
}

}  // namespace chat_frame_fuzz_test
}  // namespace

// The transcript line and usage index fuzz entry over its seeds and many deterministic mutations
// of them, so every run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/usage_line_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace usage_line_fuzz_test {

const std::string k_fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "1.5", "-1", "1e400",
                                   "-0", "01", "\\u0000", "\xC2\xA0", "\xE3\x80\x80", "\xC3", "\xFF",
                                   "18446744073709551616", "\"usage\":{},", "+", "Z", "-04:30"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::usage_line_one>;

TEST(UsageLineFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("usage_line", k_fragments, one), 3u);
    one("{\"usage\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
}

}  // namespace usage_line_fuzz_test
}  // namespace

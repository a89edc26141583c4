// The media line fuzz entry over its seeds and many deterministic mutations of them, so every run
// exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/media_line_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace media_line_fuzz_test {

const std::string k_fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "\n", "\r\n", "\r", "null", "true", "-0",
                                   "-7", "7.5", "1e3", "18446744073709551616", "9223372036854775808", "\"id\":",
                                   "\"name\":\"quit\"", "\"value\":", "\\u0000", "\\ud800", "\xC3", "\xFF"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::media_line_one>;

TEST(MediaLineFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("media_line", k_fragments, one), 3u);
    one("{\"id\":1,\"value\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
    one(std::string(200, 'x') + "\n{\"id\":2}");
}

}  // namespace media_line_fuzz_test
}  // namespace

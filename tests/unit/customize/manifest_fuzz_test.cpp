// The manifest fuzz entry over its seed corpus and many deterministic mutations of it, so every
// run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/customize_manifest_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace manifest_fuzz_test {

// Structural characters and the text a hand-edited manifest holds.
const std::string k_fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "1.0", "-", "+", "\\u0000",
                                   "\xEF\xBB\xBF", "\xC3", "\xFF", "9223372036854775808", "action:", "Ctrl+"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::customize_manifest_one>;

TEST(CustomizeManifestFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("customize_manifest", k_fragments, one), 3u);
    one(std::string(100000, '['));
    one(std::string(5000, '{') + "\"a\":" + std::string(5000, '['));
}

}  // namespace manifest_fuzz_test
}  // namespace

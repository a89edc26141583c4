// The Studio wire fuzz entry over its seed corpus and many deterministic mutations of it, so every
// run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/studio_wire_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace studio_wire_fuzz_test {

const std::string k_fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "1.5", "-1", "\\u0000", "\xC3",
                                   "\xFF", "\\ud800", "%", "%C3", "&", "=", "18446744073709551616",
                                   "\"protocol\":2,", "\"lines\":[{\"m\":\"x\"}],", "\"dropped\":9,"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::studio_wire_one>;

TEST(StudioWireFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("studio_wire", k_fragments, one), 5u);
    one(std::string(100000, '[') + std::string(100000, ']'));
    one(R"({"protocol":2,"place":")" + std::string(5000, 'x') + "\u20ac\"}");
    std::string euros;
    for (int at = 0; at < 3000; ++at)
        euros += "\u20ac";
    one(R"({"lines":[{"m":")" + euros + "\"}]}");
}

}  // namespace studio_wire_fuzz_test
}  // namespace

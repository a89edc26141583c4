// The window title fuzz entry over its seed corpus and many deterministic mutations of it.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/window_title_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace window_title_fuzz_test {

const std::string k_fragments[] = {"-", "\u2013", "\u2014", " roblox studio", " Roblox Studio", " ", "\u3000",
                                   "\xC3", "\xFF", "\xF0\x9F", "\U0001F697", "[", "]", std::string(1, '\0')};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::window_title_one>;

TEST(WindowTitleFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("window_title", k_fragments, one), 5u);
    std::string astral;
    for (int i = 0; i < 2000; ++i)
        astral += "\U0001F697";
    one(astral + " - Roblox Studio");
    one(std::string(5000, ' ') + "- Roblox Studio");
}

}  // namespace window_title_fuzz_test
}  // namespace

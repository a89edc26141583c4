// The pasted-image store's fuzz entry over its seeds and many deterministic mutations of them.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/media_stash_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace media_stash_fuzz_test {

using namespace std::string_literals;

// Replays the stored seeds and mutations built from these fragments through the fuzz entry, then
// adds two oversized inputs by hand.
const std::string k_fragments[] = {"/", "\\", "..", ".", " ", "=", "==", "A", "+", "/", "-", "_", "\n", "\r\n",
                                   "\0"s, "\xC3", "\xFF", "\xC3\xA9", "\xE2\x91\xA0", ".PNG", ".svg", "<svg>",
                                   "iVBORw0KGgo", "/9j/", "R0lGOD", "PHN2Zz4="};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::media_stash_one>;

TEST(MediaStashFuzz, SeedsAndMutationsNeverLeaveTheStoreOrDecodeLaxly) {
    EXPECT_GE(corvanta::test::fuzz_replay("media_stash", k_fragments, one), 4u);
    // The s suffix keeps the NUL inside the string; a plain literal would end there, and the part
    // after it would follow the name directly.
    one(std::string(100000, '/') + "a.png\0"s + std::string(4000, 'A'));
    one(std::string(300, '\xE2') + "\0"s + "=");
}

}  // namespace media_stash_fuzz_test
}  // namespace

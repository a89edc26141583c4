// The bulk substring search must agree with a plain search at every block boundary and with
// near misses that match only the two bytes it compares first.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/base/find_bytes.hpp"

using corvanta::core::find_bytes;

namespace {
namespace find_bytes_test {

TEST(FindBytes, AgreesWithPlainSearchAtEveryPlace) {
    const std::string needle = "\"usage\"";
    // Decoys share the compared bytes (second and second-to-last) but not the rest.
    const std::string decoys[] = {"xuxxxex", "\"usage\\", "\"usagE\"", "'usage\""};
    std::mt19937 random(7);
    for (std::size_t size : {0u, 6u, 7u, 8u, 31u, 37u, 38u, 39u, 64u, 65u, 100u, 257u}) {
        for (std::size_t at = 0; at <= size; ++at) {
            std::string text(size, 'a');
            for (std::size_t i = 0; i < size; ++i)
                text[i] = "ugae\" x"[random() % 7];
            for (std::size_t d = 0; d + 8 < at; d += 9)
                text.replace(d, 7, decoys[d % 4]);
            if (at + needle.size() <= size)
                text.replace(at, needle.size(), needle);
            EXPECT_EQ(find_bytes(text, needle), std::string_view(text).find(needle)) << size << " " << at;
        }
    }
}

TEST(FindBytes, ShortAndEmptyNeedles) {
    EXPECT_EQ(find_bytes("abc", ""), 0u);
    EXPECT_EQ(find_bytes("abc", "c"), 2u);
    EXPECT_EQ(find_bytes("abcabc", "ca"), 2u);
    EXPECT_EQ(find_bytes("ab", "abc"), std::string_view::npos);
    const std::string long_text = std::string(100, 'z') + "xyz";
    EXPECT_EQ(find_bytes(long_text, "xyz"), 100u);
    EXPECT_EQ(find_bytes(long_text, "zz"), 0u);
}

}  // namespace find_bytes_test
}  // namespace

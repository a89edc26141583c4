// Byte counts as the media messages show them: the unit steps, one decimal below ten, and TB as
// the last unit.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/media/size_text.hpp"

using corvanta::core::size_text;

namespace {
namespace size_text_test {

TEST(SizeText, StepsUnitsAndRoundsAtTheBoundaries) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {10199, "10.0 KB"},  // 9.96 is below ten: one decimal, which rounds up
        {10240, "10 KB"},
        {1048575, "1024 KB"},  // 1023.999 stays in KB and rounds up
        {1048576, "1.0 MB"},
        {33554432, "32 MB"},
        {33554433, "32 MB"},
        {67108864, "64 MB"},
        {536870912, "512 MB"},
        {4294967296, "4.0 GB"},
        {5000000000, "4.7 GB"},
        {5ull << 40, "5.0 TB"},
        {1ull << 60, "1048576 TB"},
        {UINT64_MAX, "16777216 TB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(SizeText, HalvesRoundAwayFromZero) {
    EXPECT_EQ(size_text(10 * 1024 + 512), "11 KB");  // 10.5
    EXPECT_EQ(size_text(11 * 1024 + 511), "11 KB");  // 11.499
}

}  // namespace size_text_test
}  // namespace

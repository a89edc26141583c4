// Counting changed pixels between two captures, and the three answer shapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/studio/capture_compare.hpp"

using namespace corvanta::core;

namespace {
namespace capture_compare_test {

// Builds small in-memory pictures and compares them through the capture functions. Picture starts
// as a uniform RGBA buffer; a test alters single bytes through pixel and passes view to
// capture_compare_answer, which counts changed pixels or reports that the sizes differ. The dumped
// JSON is compared as text where the order of keys matters, and the counting and rounding helpers
// are also called directly for their edge cases.
struct Picture {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;

    // The width is widened before multiplying so the byte count is not computed in int. The start
    // value of 100 leaves room to move a channel both up and down.
    Picture(int w, int h) : rgba(static_cast<std::size_t>(w) * h * 4, 100), width(w), height(h) {}
    // Pixels are numbered row by row at four bytes each, so in a picture 100 wide, 4321 is row 43,
    // column 21.
    std::uint8_t* pixel(int at) { return rgba.data() + static_cast<std::size_t>(at) * 4; }
    CapturePixels view() const { return {rgba, width, height}; }
};

TEST(CaptureCompare, ChangeStartsAtADifferenceOf25InAnyColour) {
    // Channel 3 is alpha and does not count: raising it by 155 changes nothing. For the colours
    // the direction does not matter, and 24 is still the same.
    const struct {
        int channel;
        int delta;
        std::int64_t changed;
    } cases[] = {
        {0, 25, 1}, {0, 24, 0}, {0, -25, 1}, {0, -24, 0}, {1, 25, 1}, {2, -100, 1}, {3, 155, 0},
    };
    for (const auto& entry : cases) {
        const Picture before(100, 100);
        Picture after(100, 100);
        // The deltas keep the sum within 0 to 255, so the cast does not wrap.
        after.pixel(4321)[entry.channel] = static_cast<std::uint8_t>(100 + entry.delta);
        const Json answer = capture_compare_answer(before.view(), after.view());
        EXPECT_EQ(answer["changed"], entry.changed) << "channel " << entry.channel << " by " << entry.delta;
        EXPECT_EQ(answer["total"], 10000);
        EXPECT_EQ(answer["ratio"].get<double>(), entry.changed == 1 ? 0.0001 : 0.0);
    }
}

// Differences are judged channel by channel and not added up; a sum of 3 × 24 = 72 would count as
// a change.
TEST(CaptureCompare, TwentyFourInEveryChannelAtOnceIsStillTheSame) {
    const Picture before(100, 100);
    Picture after(100, 100);
    for (int channel = 0; channel < 4; ++channel)
        after.pixel(0)[channel] = 124;
    EXPECT_EQ(capture_compare_answer(before.view(), after.view())["changed"], 0);
}

TEST(CaptureCompare, TheComparedShapeHasItsKeysInOrder) {
    const Picture before(100, 100);
    Picture after(100, 100);
    // 9999 is the last pixel of the 10,000, so a count that stopped early would miss it.
    after.pixel(9999)[0] = 125;
    EXPECT_EQ(capture_compare_answer(before.view(), after.view()).dump(),
              R"({"comparable":true,"width":100,"height":100,"changed":1,"total":10000,"ratio":0.0001})");
    EXPECT_EQ(capture_compare_answer(before.view(), before.view()).dump(),
              R"({"comparable":true,"width":100,"height":100,"changed":0,"total":10000,"ratio":0.0})");
}

TEST(CaptureCompare, RatioIsRoundedToFourDecimals) {
    const Picture before(3, 1);
    Picture one(3, 1);
    one.pixel(1)[2] = 0;
    EXPECT_EQ(capture_compare_answer(before.view(), one.view())["ratio"].get<double>(), 0.3333);
    // Starts from the first changed picture, so two of its three pixels differ from the original:
    // 2 / 3 gives 0.6667.
    Picture two = one;
    two.pixel(2)[1] = 255;
    EXPECT_EQ(capture_compare_answer(before.view(), two.view())["ratio"].get<double>(), 0.6667);
    // Halves go away from zero: 1 of 32 is 312.5 ten-thousandths, 1 of 20,000 half of one.
    EXPECT_EQ(capture_change_ratio(1, 32), 0.0313);
    EXPECT_EQ(capture_change_ratio(1, 20000), 0.0001);
    // An empty picture gives 0.0 instead of dividing by zero.
    EXPECT_EQ(capture_change_ratio(0, 0), 0.0);
    EXPECT_EQ(capture_change_ratio(7, 7), 1.0);
}

TEST(CaptureCompare, DifferentSizesAreNotCompared) {
    const Picture before(1920, 1080);
    // One row less is enough to refuse, and the answer then has no changed, total or ratio.
    const Picture after(1920, 1079);
    EXPECT_EQ(capture_compare_answer(before.view(), after.view()).dump(),
              R"({"comparable":false,"why":"the captures are different sizes: 1920x1080 and 1920x1079",)"
              R"("before":{"width":1920,"height":1080},"after":{"width":1920,"height":1079}})");
}

TEST(CaptureCompare, AMissingBaselineNamesItsPathUnchanged) {
    // The ".." and the space come back as given; the path is neither normalised nor checked here.
    EXPECT_EQ(capture_compare_missing("/p/.corvanta/captures/../a b.png").dump(),
              R"({"comparable":false,"why":"there is no earlier capture to compare against",)"
              R"("missing":"/p/.corvanta/captures/../a b.png"})");
}

TEST(CaptureCompare, CountsOnlyWholePixelsOfTheShorterBuffer) {
    // Nine and eight bytes share two whole pixels, and the ninth byte is ignored. Seven bytes hold
    // just one.
    const std::vector<std::uint8_t> before = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> after = {99, 0, 0, 0, 99, 0, 0, 0};
    EXPECT_EQ(capture_changed_pixels(before, after), 2);
    EXPECT_EQ(capture_changed_pixels(std::vector<std::uint8_t>(7, 0), std::vector<std::uint8_t>(7, 200)), 1);
}

}  // namespace capture_compare_test
}  // namespace

// The preview's size rule and its box means.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/studio/capture_scale.hpp"

using corvanta::core::capture_preview_size;
using corvanta::core::capture_scale_rgb;
using corvanta::core::PictureSize;

namespace {
namespace capture_scale_test {

std::vector<std::uint8_t> uniform(PictureSize size, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::vector<std::uint8_t> rgba;
    for (int at = 0; at < size.width * size.height; ++at)
        rgba.insert(rgba.end(), {red, green, blue, 255});
    return rgba;
}

TEST(CaptureScale, TheLongerSideFitsInto1568) {
    const struct {
        PictureSize source;
        PictureSize preview;
    } cases[] = {
        {{1920, 1080}, {1568, 882}}, {{1000, 3000}, {522, 1568}}, {{1568, 1000}, {1568, 1000}},
        {{1569, 1569}, {1568, 1568}}, {{8192, 8}, {1568, 1}},      {{8, 8}, {8, 8}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(capture_preview_size(entry.source), entry.preview)
            << entry.source.width << "x" << entry.source.height;
    }
}

TEST(CaptureScale, EachTargetPixelIsTheFlooredMeanOfItsOwnBlock) {
    // Three columns into two: the first block is column 0 alone, the second columns 1 and 2.
    const std::vector<std::uint8_t> rgba = {10, 0, 255, 0, 20, 1, 100, 0, 25, 2, 101, 0};
    const std::vector<std::uint8_t> rgb = capture_scale_rgb(rgba, {3, 1}, {2, 1});
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{10, 0, 255, 22, 1, 100}));

    // Four by four into two by two: each target pixel is a 2 × 2 block; rows count as columns do.
    std::vector<std::uint8_t> grid;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            grid.insert(grid.end(), {static_cast<std::uint8_t>(y * 4 + x), static_cast<std::uint8_t>(y * 10), 7, 9});
    EXPECT_EQ(capture_scale_rgb(grid, {4, 4}, {2, 2}),
              (std::vector<std::uint8_t>{2, 5, 7, 4, 5, 7, 10, 25, 7, 12, 25, 7}));
}

TEST(CaptureScale, UnevenBlocksKeepAUniformPictureUniform) {
    // 1920 into 1568 gives blocks of one and two columns; a miscounted block would show here.
    const PictureSize source{1920, 1080};
    const PictureSize target = capture_preview_size(source);
    const std::vector<std::uint8_t> rgb = capture_scale_rgb(uniform(source, 200, 101, 3), source, target);
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(target.width) * target.height * 3);
    for (std::size_t at = 0; at < rgb.size(); at += 3)
        ASSERT_EQ((std::vector<std::uint8_t>(rgb.begin() + at, rgb.begin() + at + 3)),
                  (std::vector<std::uint8_t>{200, 101, 3}))
            << "pixel " << at / 3;
}

TEST(CaptureScale, KeptSizeOnlyDropsAlpha) {
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(capture_scale_rgb(rgba, {2, 1}, {2, 1}), (std::vector<std::uint8_t>{1, 2, 3, 5, 6, 7}));
}

}  // namespace capture_scale_test
}  // namespace

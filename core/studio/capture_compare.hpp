// Comparing two captures pixel by pixel: how much of the picture changed, never whether that is
// a failure. The answers are the three shapes the page and the scenario runner read.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

// A channel difference of this much is still the same pixel; one more is a change.
inline constexpr int capture_same_within = 24;

// 8-bit RGBA, 4 bytes a pixel, rows top to bottom.
struct CapturePixels {
    std::span<const std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// Pixels whose red, green or blue differ by more than 24, over as many whole pixels as the
// shorter buffer holds; alpha is never looked at.
std::int64_t capture_changed_pixels(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);

// changed ÷ total to four decimals, halves away from zero; 0 for a total of 0.
double capture_change_ratio(std::int64_t changed, std::int64_t total);

// {comparable: false, why, missing}: a first run has no baseline.
Json capture_compare_missing(std::string_view before_path);

// The sizes shape when the pictures differ in size, else the compared shape.
Json capture_compare_answer(const CapturePixels& before, const CapturePixels& after);

}  // namespace corvanta::core

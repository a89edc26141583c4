// The preview's size and its box-mean scaling: a capture is shrunk to fit 1,568 pixels on its
// longer side, small enough to travel inside a tool result.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corvanta::core {

inline constexpr int capture_preview_side = 1568;

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size itself when the longer side fits; else both sides × 1,568 ÷ the longer, rounded down,
// at least 1. Sides are positive.
PictureSize capture_preview_size(PictureSize source);

// RGBA pixels (4 bytes a pixel, rows top to bottom) → RGB at `target`: each target pixel is the
// integer mean, rounded down, of its block of source pixels; alpha is dropped.
std::vector<std::uint8_t> capture_scale_rgb(std::span<const std::uint8_t> rgba, PictureSize source,
                                            PictureSize target);

}  // namespace corvanta::core

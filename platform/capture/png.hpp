// The capture file's codec: 8-bit RGBA PNG out, and back in for the preview and the comparison.
// Only pictures of the kind a capture writes are read back; anything else is refused before the
// decoder allocates for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::platform {

// 8-bit RGBA, 4 bytes a pixel, rows top to bottom.
struct DecodedPicture {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// Any thread. rgba holds width × height × 4 bytes; the PNG codec's default compression and filters.
[[nodiscard]] core::Result<std::string> capture_png_encode(std::span<const std::uint8_t> rgba, int width,
                                                           int height);

// Any thread. The PNG's bytes → its pixels, or "that png is too large to read", "only the 8-bit
// RGBA captures this writes can be compared", or the codec's own text.
[[nodiscard]] core::Result<DecodedPicture> capture_png_decode(std::string_view png);

}  // namespace corvanta::platform

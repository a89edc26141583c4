// The small JPEG copy of a capture that travels inside a tool result; the PNG keeps full size.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace corvanta::platform {

struct JpegPreview {
    std::string jpeg;
    int width = 0;
    int height = 0;
};

// Any thread. The bytes of a capture PNG → a baseline JPEG no longer than 1,568 pixels a side,
// or "could not read the capture back: …" / "could not encode the preview: …".
[[nodiscard]] core::Result<JpegPreview> capture_preview_jpeg(std::string_view png);

// Any thread. The same preview made from the RGBA pixels (width × height × 4 bytes) the PNG was
// encoded from, for a caller that still holds them: the PNG is lossless, so these are the pixels it
// reads back as, and reading it back would cost a third of the encode again.
[[nodiscard]] core::Result<JpegPreview> capture_preview_jpeg(std::span<const std::uint8_t> rgba, int width,
                                                             int height);

}  // namespace corvanta::platform

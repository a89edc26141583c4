// The stb codecs, compiled once with internal linkage and reached only through these calls; the
// reader is built for PNG alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::platform::stb {

// The PNG of `rgba` (stride width × 4) with the writer's default compression and filters;
// nothing when the writer ran out of memory.
std::optional<std::string> png_write(const std::uint8_t* rgba, int width, int height);

struct Pixels {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// PNG bytes (fewer than 2^31) as 8-bit RGBA; on failure the reader's own message in `error`. No single allocation
// of the reader may exceed `allocation_cap` bytes, so that a chunk or a compressed stream that
// claims more than the picture can need fails as out of memory instead of taking it.
std::optional<Pixels> png_read(std::string_view png, std::size_t allocation_cap, std::string& error);

// A baseline JPEG of `rgb` (stride width × 3); below quality 91 the chroma is subsampled 2 × 2.
std::optional<std::string> jpeg_write(const std::uint8_t* rgb, int width, int height, int quality);

}  // namespace corvanta::platform::stb

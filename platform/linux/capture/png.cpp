// The capture PNG codec. The header is read by us before the decoder runs, so that a file claiming
// a huge picture, or a kind a capture never is, is refused before anything is allocated for it.
#include "platform/capture/png.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/linux/capture/stb.hpp"

namespace corvanta::platform {

namespace {

constexpr int k_largest_side = 8192;
// What the decoder may take before it has read a header: its tables and first buffers.
constexpr std::size_t k_headerless_cap = 1024 * 1024;
constexpr std::array<unsigned char, 8> k_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// What the header allows: a refusal, or how much the decoder may allocate at once. Bytes too short
// or too broken to hold a header are left to the decoder, whose own checks answer for them before
// it allocates anything of size.
struct HeaderCheck {
    std::optional<std::string> refusal;
    std::size_t allocation_cap = k_headerless_cap;
};

HeaderCheck header_check(std::string_view png) {
    if (png.size() < k_signature.size() + 8 || std::memcmp(png.data(), k_signature.data(), k_signature.size()) != 0)
        return {};
    const std::string_view type = png.substr(12, 4);
    // Apple's variant puts its own chunk before the header and stores its pixels differently.
    if (type == "CgBI")
        return {"only the 8-bit RGBA captures this writes can be compared"};
    if (type != "IHDR" || big_endian(png, 8) != 13 || png.size() < 8 + 8 + 13)
        return {};
    const std::uint32_t width = big_endian(png, 16);
    const std::uint32_t height = big_endian(png, 20);
    if (width > k_largest_side || height > k_largest_side)
        return {"that png is too large to read"};
    const auto bit_depth = static_cast<unsigned char>(png[24]);
    const auto colour_type = static_cast<unsigned char>(png[25]);
    if (bit_depth != 8 || colour_type != 6)
        return {"only the 8-bit RGBA captures this writes can be compared"};
    // The rows with their filter bytes, doubled for an interlaced file's passes and for the
    // decoder's buffers growing by halves; or the compressed data gathered whole.
    const std::size_t rows = (static_cast<std::size_t>(width) * 4 + 1) * height;
    return {std::nullopt, 2 * std::max(rows, png.size()) + k_headerless_cap};
}

}  // namespace

core::Result<std::string> capture_png_encode(std::span<const std::uint8_t> rgba, int width, int height) {
    if (width < 1 || height < 1 || width > k_largest_side || height > k_largest_side ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return core::fail(fmt::format("could not start the png: {} bytes are no {}x{} RGBA picture", rgba.size(),
                                      width, height));
    std::optional<std::string> png = stb::png_write(rgba.data(), width, height);
    if (!png)
        return core::fail("could not write the png: there was not enough memory to compress it");
    return std::move(*png);
}

core::Result<DecodedPicture> capture_png_decode(std::string_view png) {
    HeaderCheck header = header_check(png);
    if (header.refusal)
        return core::fail(std::move(*header.refusal));
    // The decoder counts its input in an int.
    if (png.size() > static_cast<std::size_t>(INT_MAX))
        return core::fail("that png is too large to read");
    std::string error;
    std::optional<stb::Pixels> pixels = stb::png_read(png, header.allocation_cap, error);
    if (!pixels)
        return core::fail(std::move(error));
    return DecodedPicture{std::move(pixels->rgba), pixels->width, pixels->height};
}

}  // namespace corvanta::platform

// One input for the capture PNG reader: the bytes decoded and, when they decode, decoded again and
// previewed. A read picture must hold exactly its pixels within the largest side, the same each
// time; a refusal must be printable text, since it travels in JSON. Shared by the libFuzzer target and the integration test that replays
// mutations of a real capture. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/capture/png.hpp"
#include "platform/capture/preview.hpp"

namespace corvanta::fuzz {

inline bool printable(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

inline int capture_png_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    core::Result<platform::DecodedPicture> read = platform::capture_png_decode(bytes);
    if (!read) {
        if (!printable(read.error()))
            std::abort();
        return 0;
    }
    if (read->width < 1 || read->height < 1 || read->width > 8192 || read->height > 8192 ||
        read->rgba.size() != static_cast<std::size_t>(read->width) * static_cast<std::size_t>(read->height) * 4)
        std::abort();
    // Pixels that differ between two reads of the same bytes came from memory nobody wrote.
    core::Result<platform::DecodedPicture> again = platform::capture_png_decode(bytes);
    if (!again || again->rgba != read->rgba)
        std::abort();
    core::Result<platform::JpegPreview> preview = platform::capture_preview_jpeg(bytes);
    if (!preview || preview->width > 1568 || preview->height > 1568 || preview->jpeg.empty())
        std::abort();
    return 0;
}

}  // namespace corvanta::fuzz

// The preview: the capture's pixels shrunk by box means, then stb's baseline JPEG at quality 80,
// whose writer subsamples the chroma 2 × 2 at that quality.
#include "platform/capture/preview.hpp"

#include <optional>

#include <fmt/format.h>

#include "core/studio/capture_scale.hpp"
#include "platform/capture/png.hpp"
#include "platform/linux/capture/stb.hpp"

namespace corvanta::platform {

namespace {

constexpr int k_quality = 80;

core::Result<JpegPreview> preview_of(std::span<const std::uint8_t> rgba, core::PictureSize source) {
    const core::PictureSize target = core::capture_preview_size(source);
    const std::vector<std::uint8_t> rgb = core::capture_scale_rgb(rgba, source, target);
    std::optional<std::string> jpeg = stb::jpeg_write(rgb.data(), target.width, target.height, k_quality);
    if (!jpeg)
        return core::fail(fmt::format("could not encode the preview: the encoder refused a {}x{} picture",
                                      target.width, target.height));
    return JpegPreview{std::move(*jpeg), target.width, target.height};
}

}  // namespace

core::Result<JpegPreview> capture_preview_jpeg(std::string_view png) {
    core::Result<DecodedPicture> picture = capture_png_decode(png);
    if (!picture)
        return core::fail("could not read the capture back: " + picture.error());
    return preview_of(picture->rgba, {picture->width, picture->height});
}

core::Result<JpegPreview> capture_preview_jpeg(std::span<const std::uint8_t> rgba, int width, int height) {
    if (width < 1 || height < 1 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return core::fail(fmt::format("could not encode the preview: {} bytes are no {}x{} RGBA picture", rgba.size(),
                                      width, height));
    return preview_of(rgba, {width, height});
}

}  // namespace corvanta::platform

/*
 * Turns one request into a picture of a window in three steps that must run in order. The payload
 * is checked into a CaptureRequest, the window's pixels are copied, and the pixels become a PNG
 * that may be written to disk, plus a small JPEG preview when asked for. The steps share no state
 * beyond the values passed along, which lets the pixel copy run on a different thread from the
 * encoding.
 */
#include "host/studio/capture.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "core/studio/capture_path.hpp"
#include "core/studio/window_move.hpp"
#include "platform/capture/capture_file.hpp"
#include "platform/capture/png.hpp"
#include "platform/capture/preview.hpp"
#include "platform/windows/windows.hpp"

namespace corvanta::host {

namespace {

// Both limits are themselves accepted: a side of 8 or 8192 passes, 7 or 8193 does not.
constexpr int k_smallest_side = 8;
constexpr int k_largest_side = 8192;

std::string base64(std::string_view bytes) {
    // The length that libsodium reports includes the closing NUL: 3 bytes need 4 characters and
    // the NUL, so 5 are allocated and the string is cut back to 4.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Needs `request.guarded` to be set, which capture_request_read() ensures for any non-empty path;
// capture_finish() does not come here with an empty one.
core::Result<void> written(const CaptureRequest& request, std::string_view png) {
    const auto failed = platform::capture_file_write(request.path, *request.guarded, png);
    if (!failed)
        return {};
    switch (failed->kind) {
    case platform::CaptureFileFailure::Kind::Link: return core::fail(core::k_capture_path_refusal);
    case platform::CaptureFileFailure::Kind::Folder:
        return core::fail(fmt::format("could not make {}: {}", failed->where, failed->reason));
    case platform::CaptureFileFailure::Kind::File:
        return core::fail(fmt::format("could not write {}: {}", failed->where, failed->reason));
    }
    // Reached only if the kind is none of the enum's values.
    return core::fail(core::k_capture_path_refusal);
}

}  // namespace

core::Result<CaptureRequest> capture_request_read(const core::Json& payload) {
    CaptureRequest request;
    const auto handle = core::window_handle_of(payload);
    if (!handle || *handle == 0)
        return core::fail("no Studio window to photograph");
    request.handle = *handle;
    // A path that is not a string counts as absent, so the picture is made without being written;
    // likewise an `encode` that is not a boolean stays false.
    if (const auto path = payload.find("path"); path != payload.end() && path->is_string())
        request.path = path->get<std::string>();
    if (!request.path.empty()) {
        request.guarded = core::capture_path_guard(request.path);
        if (!request.guarded)
            return core::fail(core::k_capture_path_refusal);
    }
    if (const auto encode = payload.find("encode"); encode != payload.end() && encode->is_boolean())
        request.encode = encode->get<bool>();
    return request;
}

// Checks run from cheap to costly, and the pixels are read with the very rectangle that passed the
// size limits.
core::Result<platform::WindowPixels> capture_take(std::int64_t handle) {
    if (!platform::studio_window_live(handle))
        return core::fail("that Studio window is gone");
    const auto rect = platform::window_rect(handle);
    if (!rect)
        return core::fail("could not measure the window: " + rect.error());
    if (rect->width < k_smallest_side || rect->height < k_smallest_side)
        return core::fail(fmt::format("that Studio window is {}x{} \u2014 it is minimised, so there is nothing to photograph",
                                      rect->width, rect->height));
    if (rect->width > k_largest_side || rect->height > k_largest_side)
        return core::fail(fmt::format("that window measures {}x{}, which is not a real window", rect->width, rect->height));
    return platform::window_pixels_read(handle, *rect);
}

core::Result<core::Json> capture_finish(const platform::WindowPixels& pixels, const CaptureRequest& request) {
    const std::string png = CORVANTA_TRY(platform::capture_png_encode(pixels.rgba, pixels.width, pixels.height));
    // "bytes" is the size of the PNG, even when the picture sent back is the JPEG, which has its
    // own "imageBytes".
    core::Json reply{{"width", pixels.width}, {"height", pixels.height}, {"bytes", png.size()}};
    if (!request.path.empty()) {
        // `failed` holds a Result, which tests false when the write failed. That fails the whole
        // capture, whereas a failed preview below is merely reported in "imageError", since the
        // PNG is already made.
        if (auto failed = written(request, png); !failed)
            return core::fail(failed.error());
        reply["path"] = request.path;
    }
    if (request.encode) {
        // The pixels in hand are what the lossless PNG reads back as.
        if (auto preview = platform::capture_preview_jpeg(pixels.rgba, pixels.width, pixels.height)) {
            reply["image"] = base64(preview->jpeg);
            // Type and measurements are the preview's own, to be read apart from the window's
            // "width" and "height".
            reply["imageMime"] = "image/jpeg";
            reply["imageWidth"] = preview->width;
            reply["imageHeight"] = preview->height;
            reply["imageBytes"] = preview->jpeg.size();
        } else {
            reply["imageError"] = preview.error();
        }
    }
    return reply;
}

}  // namespace corvanta::host

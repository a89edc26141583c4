// Photographing a Studio window: reading the request, taking the pixels (event loop), then the
// PNG, the file and the preview (blocking pool).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "platform/capture/window_pixels.hpp"

namespace corvanta::host {

struct CaptureRequest {
    std::int64_t handle = 0;
    std::string path;              // empty: the PNG is made but not written
    std::optional<std::string> guarded;  // the folder whose ".corvanta/captures" holds `path`
    bool encode = false;
};

// The payload {hwnd, path, encode}: "no Studio window to photograph" without a handle (or 0), the
// captures-folder refusal for a path outside one.
core::Result<CaptureRequest> capture_request_read(const core::Json& payload);

// Event loop. The live window's pixels, or the capture's refusal ("that Studio window is gone",
// the measuring, minimised and size messages, the pixel copy's own).
core::Result<platform::WindowPixels> capture_take(std::int64_t handle);

// Blocking pool. The reply {width, height, bytes, path?, image…?, imageError?}.
core::Result<core::Json> capture_finish(const platform::WindowPixels& pixels, const CaptureRequest& request);

}  // namespace corvanta::host

// Reading another program's window as pixels, for a capture.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/result.hpp"
#include "platform/windows/windows.hpp"

namespace corvanta::platform {

struct WindowPixels {
    std::vector<std::uint8_t> rgba;  // 8-bit RGBA, alpha 255, rows top to bottom
    int width = 0;
    int height = 0;
};

// Any thread (a connection of its own). The window's own content at `rect` (from `window_rect`); when the window will
// not give it, whatever the screen shows at that rectangle, black where it runs off the screen.
// Fails with "could not get a device context", "could not make a bitmap to draw into", "could not
// copy the window's pixels: …" or "the window gave up no pixels".
core::Result<WindowPixels> window_pixels_read(std::int64_t handle, const WindowRect& rect);

}  // namespace corvanta::platform

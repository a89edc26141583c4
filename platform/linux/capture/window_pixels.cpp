// Window pixels over a private X connection, so the few hundred milliseconds an 8 MB image takes
// to cross the socket hold no window of ours: the window's own content, else the root window at
// the window's rectangle (which shows whatever covers it).
#include "platform/capture/window_pixels.hpp"

#include <X11/Xutil.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "platform/linux/windows/x_connection.hpp"

namespace corvanta::platform {

namespace {

struct ImageDrop {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDrop>;

// Where a channel's mask starts and how many bits it has, for any true-colour visual.
struct Channel {
    int shift = 0;
    int bits = 0;
};

Channel channel_of(unsigned long mask) {
    Channel channel;
    if (mask == 0)
        return channel;
    while (!(mask & 1)) {
        mask >>= 1;
        ++channel.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++channel.bits;
    }
    return channel;
}

std::uint8_t scaled(unsigned long pixel, Channel channel) {
    if (channel.bits == 0)
        return 0;
    const unsigned long value = (pixel >> channel.shift) & ((1UL << channel.bits) - 1);
    return static_cast<std::uint8_t>(channel.bits >= 8 ? value >> (channel.bits - 8)
                                                       : value * 255 / ((1UL << channel.bits) - 1));
}

// Copies the image into the picture at (left, top), alpha made opaque.
void blit(const XImage& image, WindowPixels& out, int left, int top) {
    const Channel red = channel_of(image.red_mask), green = channel_of(image.green_mask),
                  blue = channel_of(image.blue_mask);
    const int width = std::min(image.width, out.width - left);
    const int height = std::min(image.height, out.height - top);
    const bool direct = image.bits_per_pixel == 32 && image.byte_order == LSBFirst;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* to = out.rgba.data() + (static_cast<std::size_t>(top + row) * out.width + left) * 4;
        const auto* line = reinterpret_cast<const unsigned char*>(image.data) +
                           static_cast<std::ptrdiff_t>(row) * image.bytes_per_line;
        for (int column = 0; column < width; ++column, to += 4) {
            // The common 32-bit little-endian layout is read in place; anything else through Xlib.
            const unsigned long pixel =
                direct ? static_cast<unsigned long>(line[column * 4]) | static_cast<unsigned long>(line[column * 4 + 1]) << 8 |
                             static_cast<unsigned long>(line[column * 4 + 2]) << 16 |
                             static_cast<unsigned long>(line[column * 4 + 3]) << 24
                       : XGetPixel(const_cast<XImage*>(&image), column, row);
            to[0] = scaled(pixel, red);
            to[1] = scaled(pixel, green);
            to[2] = scaled(pixel, blue);
            to[3] = 255;
        }
    }
}

Image window_content(XConnection& x, Window window, const WindowRect& rect) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x.display(), window, &attributes) || x.sync_error() != 0 ||
        attributes.map_state != IsViewable)
        return {};
    Image image(XGetImage(x.display(), window, 0, 0, static_cast<unsigned>(std::min(rect.width, attributes.width)),
                          static_cast<unsigned>(std::min(rect.height, attributes.height)), AllPlanes, ZPixmap));
    if (x.sync_error() != 0)
        return {};
    return image;
}

}  // namespace

core::Result<WindowPixels> window_pixels_read(std::int64_t handle, const WindowRect& rect) {
    XConnection x;
    if (!x)
        return core::fail("could not get a device context");

    WindowPixels out;
    out.width = rect.width;
    out.height = rect.height;
    try {
        out.rgba.assign(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return core::fail("could not make a bitmap to draw into");
    }

    if (const auto window = x_window_of(handle))
        if (Image content = window_content(x, *window, rect)) {
            blit(*content, out, 0, 0);
            return out;
        }

    // The screen at the window's rectangle, clipped to the screen; the rest stays black.
    XWindowAttributes screen{};
    if (!XGetWindowAttributes(x.display(), x.root(), &screen))
        return core::fail("could not get a device context");
    const int left = std::max(0, rect.x), top = std::max(0, rect.y);
    const int right = std::min(screen.width, rect.x + rect.width), bottom = std::min(screen.height, rect.y + rect.height);
    if (right <= left || bottom <= top)
        return core::fail("could not copy the window's pixels: the window lies outside the screen");
    Image shown(XGetImage(x.display(), x.root(), left, top, static_cast<unsigned>(right - left),
                          static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap));
    const int error = x.sync_error();
    if (!shown) {
        if (error == 0)
            return core::fail("the window gave up no pixels");
        return core::fail("could not copy the window's pixels: " + x.error_text(error));
    }
    blit(*shown, out, left - rect.x, top - rect.y);
    return out;
}

}  // namespace corvanta::platform

// Window pixels through GDK: the window as a foreign GDK window, else the root window at the
// window's rectangle (which shows whatever covers it).
#include "platform/capture/window_pixels.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <memory>
#include <string>
#include <new>

namespace corvanta::platform {

namespace {

struct PixbufDrop {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDrop>;

// Copies what the pixbuf holds into the picture at (left, top), alpha made opaque.
void blit(const GdkPixbuf* pixbuf, WindowPixels& out, int left, int top) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const int width = std::min(gdk_pixbuf_get_width(pixbuf), out.width - left);
    const int height = std::min(gdk_pixbuf_get_height(pixbuf), out.height - top);
    for (int row = 0; row < height; ++row) {
        const guchar* from = pixels + static_cast<std::ptrdiff_t>(row) * stride;
        std::uint8_t* to = out.rgba.data() + (static_cast<std::size_t>(top + row) * out.width + left) * 4;
        for (int column = 0; column < width; ++column, from += channels, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 255;
        }
    }
}

int logical(int physical, int scale) { return (physical + scale - 1) / scale; }

Pixbuf window_content(GdkDisplay* display, Window window, const WindowRect& rect) {
    gdk_x11_display_error_trap_push(display);
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, window);
    Pixbuf pixbuf;
    if (foreign) {
        if (gdk_window_is_viewable(foreign)) {
            const int scale = std::max(1, gdk_window_get_scale_factor(foreign));
            pixbuf.reset(gdk_pixbuf_get_from_window(foreign, 0, 0, logical(rect.width, scale),
                                                    logical(rect.height, scale)));
        }
        g_object_unref(foreign);
    }
    if (gdk_x11_display_error_trap_pop(display) != 0)
        pixbuf.reset();
    return pixbuf;
}

}  // namespace

core::Result<WindowPixels> window_pixels_read(std::int64_t handle, const WindowRect& rect) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return core::fail("could not get a device context");
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    if (!root)
        return core::fail("could not get a device context");

    WindowPixels out;
    out.width = rect.width;
    out.height = rect.height;
    try {
        out.rgba.assign(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return core::fail("could not make a bitmap to draw into");
    }

    if (handle > 0 && handle <= 0x1fffffff)
        if (Pixbuf content = window_content(display, static_cast<Window>(handle), rect)) {
            blit(content.get(), out, 0, 0);
            return out;
        }

    // The screen at the window's rectangle, clipped to the screen; the rest stays black.
    const int scale = std::max(1, gdk_window_get_scale_factor(root));
    const int screen_width = gdk_window_get_width(root) * scale, screen_height = gdk_window_get_height(root) * scale;
    const int left = std::max(0, rect.x), top = std::max(0, rect.y);
    const int right = std::min(screen_width, rect.x + rect.width), bottom = std::min(screen_height, rect.y + rect.height);
    if (right <= left || bottom <= top)
        return core::fail("could not copy the window's pixels: the window lies outside the screen");
    gdk_x11_display_error_trap_push(display);
    Pixbuf screen(gdk_pixbuf_get_from_window(root, left / scale, top / scale, logical(right - left, scale),
                                             logical(bottom - top, scale)));
    const int error = gdk_x11_display_error_trap_pop(display);
    if (!screen) {
        if (error == 0)
            return core::fail("the window gave up no pixels");
        char text[256] = {};
        XGetErrorText(gdk_x11_display_get_xdisplay(display), error, text, sizeof text);
        return core::fail(std::string("could not copy the window's pixels: ") + text);
    }
    blit(screen.get(), out, left - rect.x, top - rect.y);
    return out;
}

}  // namespace corvanta::platform

// Studio's windows under X11: a window is Studio's when its WM_CLASS names the program (Wine
// puts the executable's name there), it is shown, titled, and says which process owns it.
#include "platform/windows/windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/linux/windows/x_connection.hpp"

namespace corvanta::platform {

namespace {

constexpr long k_title_bytes = 2048;  // beyond 511 UTF-16 units whatever the text

std::string ascii_lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// WM_CLASS holds Latin-1, where lower-casing beyond ASCII cannot make or break either word.
bool studio_program(const std::string& name) {
    const std::string lowered = ascii_lowered(name);
    return lowered.starts_with("robloxstudio") && lowered.find("launcher") == std::string::npos;
}

std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

std::string title_of(XConnection& x, Window window) {
    const Atom utf8 = x.atom("UTF8_STRING");
    if (auto name = x.property(window, x.atom("_NET_WM_NAME"), k_title_bytes);
        name && name->format == 8 && name->type == utf8 && !name->bytes.empty())
        return std::string(name->bytes.begin(), name->bytes.end());
    auto legacy = x.property(window, XA_WM_NAME, k_title_bytes);
    if (!legacy || legacy->format != 8 || legacy->bytes.empty())
        return {};
    if (legacy->type == XA_STRING)
        return latin1_to_utf8(legacy->bytes);
    if (legacy->type == utf8)
        return std::string(legacy->bytes.begin(), legacy->bytes.end());
    // Compound text: the library converts it, as far as the locale lets it.
    XTextProperty text{legacy->bytes.data(), legacy->type, 8, legacy->bytes.size()};
    char** list = nullptr;
    int count = 0;
    std::string out;
    if (Xutf8TextPropertyToTextList(x.display(), &text, &list, &count) >= Success && list) {
        for (int i = 0; i < count; ++i)
            out += list[i];
        XFreeStringList(list);
    }
    return out;
}

bool class_is_studio(XConnection& x, Window window) {
    auto found = x.property(window, XA_WM_CLASS, 1024);
    if (!found || found->format != 8)
        return false;
    // Two strings, each ended by a NUL: the instance name, then the class.
    std::size_t start = 0;
    const auto& bytes = found->bytes;
    while (start < bytes.size()) {
        auto end = std::find(bytes.begin() + static_cast<long>(start), bytes.end(), 0);
        const std::string part(bytes.begin() + static_cast<long>(start), end);
        if (studio_program(part))
            return true;
        start = static_cast<std::size_t>(end - bytes.begin()) + 1;
    }
    return false;
}

// A minimised window is unmapped under X11 yet still one of the program's windows, as a
// minimised window counts as shown elsewhere.
bool iconic(XConnection& x, Window window) {
    const Atom wm_state = x.atom("WM_STATE");
    auto state = x.property(window, wm_state, 8);
    return state && state->type == wm_state && state->format == 32 && !state->items.empty() &&
           state->items.front() == IconicState;
}

bool viewable(XConnection& x, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display(), window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

bool shown(XConnection& x, Window window) { return viewable(x, window) || iconic(x, window); }

std::optional<TopWindow> studio_window(XConnection& x, Window window) {
    (void)x.sync_error();  // an error left by an earlier window is not this one's
    if (!shown(x, window))
        return std::nullopt;
    const auto pid = x.cardinal(window, x.atom("_NET_WM_PID"));
    if (!pid || *pid < 1 || *pid == static_cast<long>(getpid()))
        return std::nullopt;
    if (!class_is_studio(x, window))
        return std::nullopt;
    std::string title = title_of(x, window);
    if (title.empty())
        return std::nullopt;
    // A window that vanished half-way answered with errors, not with its properties.
    if (x.sync_error() != 0)
        return std::nullopt;
    return TopWindow{static_cast<std::int64_t>(window), static_cast<std::uint32_t>(*pid), std::move(title)};
}

bool is_window(XConnection& x, Window window) {
    XWindowAttributes attributes;
    const bool answered = XGetWindowAttributes(x.display(), window, &attributes) != 0;
    return x.sync_error() == 0 && answered;
}

bool top_level(XConnection& x, Window window) {
    const auto windows = x.top_windows();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

void client_message(XConnection& x, Window window, Atom type, long a, long b = 0, long c = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    XSendEvent(x.display(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool maximised(XConnection& x, Window window) {
    auto state = x.property(window, x.atom("_NET_WM_STATE"), 256);
    if (!state || state->format != 32)
        return false;
    const Atom vertical = x.atom("_NET_WM_STATE_MAXIMIZED_VERT"), horizontal = x.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    bool has_vertical = false, has_horizontal = false;
    for (long item : state->items) {
        has_vertical = has_vertical || static_cast<Atom>(item) == vertical;
        has_horizontal = has_horizontal || static_cast<Atom>(item) == horizontal;
    }
    return has_vertical && has_horizontal;
}

void maximised_set(XConnection& x, Window window, bool on) {
    constexpr long remove = 0, add = 1;
    client_message(x, window, x.atom("_NET_WM_STATE"), on ? add : remove, static_cast<long>(x.atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                   static_cast<long>(x.atom("_NET_WM_STATE_MAXIMIZED_HORZ")));
}

bool bring_front(XConnection& x, Window window) {
    if (!is_window(x, window))
        return false;
    if (x.manager_supports("_NET_ACTIVE_WINDOW")) {
        // Source 2 is a pager's request, which managers grant even against focus-stealing rules;
        // activating also restores a minimised window.
        client_message(x, window, x.atom("_NET_ACTIVE_WINDOW"), 2, CurrentTime, 0);
        return x.sync_error() == 0;
    }
    if (!viewable(x, window)) {
        XMapRaised(x.display(), window);
        if (x.sync_error() != 0 || !viewable(x, window))
            return false;
    }
    XRaiseWindow(x.display(), window);
    (void)x.sync_error();  // a refused raise does not decide the answer
    XSetInputFocus(x.display(), window, RevertToParent, CurrentTime);
    return x.sync_error() == 0;
}

short position_clamped(long long value) { return static_cast<short>(std::clamp<long long>(value, SHRT_MIN, SHRT_MAX)); }

unsigned size_clamped(long long value) { return static_cast<unsigned>(std::clamp<long long>(value, 1, USHRT_MAX)); }

// `body(x, window)` on a connection of its own for the window a handle names; false when the
// handle names no window or there is no display.
template <class Body>
bool with_window(std::int64_t handle, Body body) {
    const auto window = x_window_of(handle);
    if (!window)
        return false;
    XConnection x;
    return x && body(x, *window);
}

}  // namespace

std::vector<TopWindow> studio_windows_enumerate() {
    XConnection x;
    std::vector<TopWindow> out;
    if (!x)
        return out;
    for (Window window : x.top_windows())
        if (auto found = studio_window(x, window))
            out.push_back(std::move(*found));
    return out;
}

bool studio_window_live(std::int64_t handle) {
    return with_window(handle, [](XConnection& x, Window window) {
        return is_window(x, window) && top_level(x, window) && studio_window(x, window).has_value();
    });
}

bool window_bring_front(std::int64_t handle) {
    return with_window(handle, [](XConnection& x, Window window) { return bring_front(x, window); });
}

bool window_focused(std::int64_t handle) {
    return with_window(handle, [](XConnection& x, Window window) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x.display(), &focus, &revert);
        // The focus may sit on a child of the window (a toolkit's own input window); walk up to
        // the root.
        for (int depth = 0; focus != None && focus != PointerRoot && depth < 64; ++depth) {
            if (focus == window)
                return x.sync_error() == 0;
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(x.display(), focus, &root, &parent, &children, &count))
                return false;
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                return false;
            focus = parent;
        }
        return false;
    });
}

bool window_place(std::int64_t handle, int x_pixels, int y_pixels, int width, int height, bool focus) {
    return with_window(handle, [&](XConnection& x, Window window) {
        if (!is_window(x, window))
            return false;
        const bool managed = x.manager_supports("_NET_WM_STATE");
        const bool was_maximised = managed && maximised(x, window);
        // A maximised window keeps its size against a move: it is let go first, moved, and maximised
        // again, which the manager does on the monitor it now stands on.
        if (was_maximised)
            maximised_set(x, window, false);
        constexpr long long inset = 60;
        const long long left = static_cast<long long>(x_pixels) + inset;
        const long long top = static_cast<long long>(y_pixels) + inset;
        const long long right = static_cast<long long>(x_pixels) + width - inset;
        const long long bottom = static_cast<long long>(y_pixels) + height - inset;
        if (iconic(x, window))
            XMapWindow(x.display(), window);
        XMoveResizeWindow(x.display(), window, position_clamped(left), position_clamped(top),
                          size_clamped(right - left), size_clamped(bottom - top));
        if (x.sync_error() != 0)
            return false;
        if (was_maximised) {
            maximised_set(x, window, true);
            (void)x.sync_error();
        }
        if (focus)
            (void)bring_front(x, window);
        return true;
    });
}

bool window_dialog_in_front(std::int64_t handle) {
    return with_window(handle, [](XConnection& x, Window window) {
        for (Window other : x.top_windows()) {
            if (other == window)
                continue;
            Window owner = 0;
            if (XGetTransientForHint(x.display(), other, &owner) && owner == window && viewable(x, other))
                return true;
        }
        (void)x.sync_error();
        return false;
    });
}

core::Result<bool> window_close(std::int64_t handle) {
    XConnection x;
    if (!x)
        return core::fail("there is no display to reach the window on");
    const auto window = x_window_of(handle);
    if (!window || !is_window(x, *window))
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = x.atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(x.display(), *window, False, NoEventMask, &event);
    return sent != 0 && x.sync_error() == 0;
}

core::Result<WindowRect> window_rect(std::int64_t handle) {
    XConnection x;
    if (!x)
        return core::fail("there is no display to measure it on");
    const auto window = x_window_of(handle);
    if (!window)
        return core::fail(x.error_text(BadWindow));
    XWindowAttributes attributes;
    const bool answered = XGetWindowAttributes(x.display(), *window, &attributes) != 0;
    int left = 0, top = 0;
    Window child = 0;
    const bool placed = answered && XTranslateCoordinates(x.display(), *window, x.root(), 0, 0, &left, &top, &child);
    if (const int error = x.sync_error(); error != 0 || !placed)
        return core::fail(x.error_text(error != 0 ? error : BadWindow));
    // Minimised windows are unmapped and cover nothing of the screen.
    if (attributes.map_state != IsViewable)
        return WindowRect{left, top, 0, 0};
    return WindowRect{left, top, attributes.width, attributes.height};
}

}  // namespace corvanta::platform

// A private connection to the X display for one call. Its errors are caught on this connection
// alone: the process-wide Xlib error handler belongs to the window toolkit, and its default ends
// the program on a stale window id.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::platform {

class XConnection {
public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    explicit operator bool() const { return m_display != nullptr; }
    Display* display() const { return m_display; }
    Window root() const { return m_root; }
    Atom atom(const char* name) const;

    // Waits for the server to have handled every request so far; the first error code since the
    // last call (0 when none).
    int sync_error();
    std::string error_text(int code) const;

    // A property as raw items (8, 16 or 32 bits each, the latter as longs), at most `limit` bytes.
    struct Property {
        Atom type = 0;
        int format = 0;
        std::vector<unsigned char> bytes;  // format 8
        std::vector<long> items;           // format 32
    };
    std::optional<Property> property(Window window, Atom name, long limit_bytes = 65536);
    std::vector<Window> window_list(Window window, Atom name);
    std::optional<long> cardinal(Window window, Atom name);

    // Whether a window manager that speaks the extended hints runs and lists `hint`.
    bool manager_supports(const char* hint);

    // The top-level windows: the manager's client list, else the root's children.
    std::vector<Window> top_windows();

private:
    Display* m_display = nullptr;
    Window m_root = 0;
};

// A handle that can name an X window at all (X ids use 29 bits and are never 0).
std::optional<Window> x_window_of(std::int64_t handle);

}  // namespace corvanta::platform

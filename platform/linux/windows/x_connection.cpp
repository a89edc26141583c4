#include "platform/linux/windows/x_connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

// Xlib's per-connection error hook, declared in its internal header, which defines macros that
// clash with the standard library.
extern "C" Bool (*XESetWireToError(Display*, int, Bool (*)(Display*, XErrorEvent*, xError*)))(Display*, XErrorEvent*,
                                                                                             xError*);

namespace corvanta::platform {

namespace {

// The first error of each open connection, until its owner reads it.
std::mutex g_errors_lock;
std::vector<std::pair<Display*, int>> g_errors;

// Per connection, ahead of the process-wide handler: recording the error and answering False
// drops it there.
Bool error_caught(Display* display, XErrorEvent* event, xError*) {
    std::lock_guard guard(g_errors_lock);
    for (auto& [owner, code] : g_errors)
        if (owner == display && code == 0)
            code = event->error_code ? event->error_code : BadImplementation;
    return False;
}

}  // namespace

XConnection::XConnection() {
    // A server busy accepting other clients turns a connection away now and then (a few in a
    // hundred back-to-back opens on Xvfb); a moment later it is taken.
    for (int attempt = 0; attempt < 5 && !m_display; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_display = XOpenDisplay(nullptr);
    }
    if (!m_display)
        return;
    {
        std::lock_guard guard(g_errors_lock);
        g_errors.emplace_back(m_display, 0);
    }
    for (int code = 0; code < 256; ++code)
        XESetWireToError(m_display, code, error_caught);
    m_root = DefaultRootWindow(m_display);
}

XConnection::~XConnection() {
    if (!m_display)
        return;
    XCloseDisplay(m_display);
    std::lock_guard guard(g_errors_lock);
    std::erase_if(g_errors, [this](const auto& entry) { return entry.first == m_display; });
}

Atom XConnection::atom(const char* name) const { return XInternAtom(m_display, name, False); }

int XConnection::sync_error() {
    XSync(m_display, False);
    std::lock_guard guard(g_errors_lock);
    for (auto& [owner, code] : g_errors)
        if (owner == m_display)
            return std::exchange(code, 0);
    return 0;
}

std::string XConnection::error_text(int code) const {
    char text[256] = {};
    XGetErrorText(m_display, code, text, sizeof text);
    return text[0] ? std::string(text) : "X error " + std::to_string(code);
}

std::optional<XConnection::Property> XConnection::property(Window window, Atom name, long limit_bytes) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(m_display, window, name, 0, (limit_bytes + 3) / 4, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data);
    if (status != Success || type == None) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    Property out;
    out.type = type;
    out.format = format;
    if (data) {
        if (format == 8) {
            out.bytes.assign(data, data + count);
        } else if (format == 32) {
            // Xlib hands 32-bit items over as longs, whatever the width of long.
            const long* items = reinterpret_cast<const long*>(data);
            out.items.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

std::vector<Window> XConnection::window_list(Window window, Atom name) {
    std::vector<Window> out;
    if (auto found = property(window, name, 1 << 20); found && found->format == 32)
        for (long item : found->items)
            out.push_back(static_cast<Window>(static_cast<unsigned long>(item) & 0xffffffffUL));
    return out;
}

std::optional<long> XConnection::cardinal(Window window, Atom name) {
    auto found = property(window, name, 4);
    if (!found || found->format != 32 || found->items.empty())
        return std::nullopt;
    return static_cast<long>(static_cast<unsigned long>(found->items.front()) & 0xffffffffUL);
}

bool XConnection::manager_supports(const char* hint) {
    // A manager that ended leaves its check window id behind; the id must still name a window
    // that points at itself.
    const auto check = window_list(m_root, atom("_NET_SUPPORTING_WM_CHECK"));
    if (check.empty())
        return false;
    const auto self = window_list(check.front(), atom("_NET_SUPPORTING_WM_CHECK"));
    if (self.empty() || self.front() != check.front())
        return false;
    const Atom wanted = atom(hint);
    const auto supported = property(m_root, atom("_NET_SUPPORTED"), 1 << 16);
    if (!supported || supported->format != 32)
        return false;
    return std::any_of(supported->items.begin(), supported->items.end(),
                       [wanted](long item) { return static_cast<Atom>(item) == wanted; });
}

std::vector<Window> XConnection::top_windows() {
    if (manager_supports("_NET_CLIENT_LIST"))
        return window_list(m_root, atom("_NET_CLIENT_LIST"));
    std::vector<Window> out;
    Window root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(m_display, m_root, &root_back, &parent, &children, &count) && children) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

std::optional<Window> x_window_of(std::int64_t handle) {
    if (handle <= 0 || handle > 0x1fffffff)
        return std::nullopt;
    return static_cast<Window>(handle);
}

}  // namespace corvanta::platform

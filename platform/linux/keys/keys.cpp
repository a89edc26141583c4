// Key events through the XTest extension on a connection of the call's own. The server is grabbed
// from the focus check to the last event, so no other client can move the focus in between.
#include "platform/keys/keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <optional>

#include "platform/linux/windows/x_connection.hpp"

namespace corvanta::platform {

namespace {

KeySym keysym_of(std::uint8_t code) {
    if (code >= 'A' && code <= 'Z')
        return XK_a + (code - 'A');
    if (code >= '0' && code <= '9')
        return XK_0 + (code - '0');
    if (code >= 112 && code <= 135)
        return XK_F1 + (code - 112);
    switch (code) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 13: return XK_Return;
    case 16: return XK_Shift_L;
    case 17: return XK_Control_L;
    case 18: return XK_Alt_L;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 35: return XK_End;
    case 36: return XK_Home;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    default: return NoSymbol;
    }
}

std::optional<KeyCode> keycode_of(Display* display, std::uint8_t code) {
    const KeySym symbol = keysym_of(code);
    if (symbol == NoSymbol)
        return std::nullopt;
    const KeyCode keycode = XKeysymToKeycode(display, symbol);
    if (keycode == 0)
        return std::nullopt;
    return keycode;
}

// Called with the server grabbed, so neither the focus nor any window on the way up can change.
bool focus_inside(Display* display, Window window) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    for (Window at = focus; at != None && at != PointerRoot;) {
        if (at == window)
            return true;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, at, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        if (at == root)
            break;
        at = parent;
    }
    return false;
}

}  // namespace

bool keys_type(std::int64_t window, const std::vector<std::uint8_t>& modifiers, std::uint8_t key) {
    const auto target = x_window_of(window);
    XConnection x;
    if (!target || !x)
        return false;
    Display* display = x.display();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        return false;

    std::vector<KeyCode> held;
    for (std::uint8_t modifier : modifiers) {
        const auto keycode = keycode_of(display, modifier);
        if (!keycode)
            return false;
        held.push_back(*keycode);
    }
    const auto pressed = keycode_of(display, key);
    if (!pressed)
        return false;

    XGrabServer(display);
    bool accepted = focus_inside(display, *target);
    if (accepted) {
        // Every event goes out even when one is refused, so no key is left held down.
        for (KeyCode keycode : held)
            accepted = XTestFakeKeyEvent(display, keycode, True, CurrentTime) != 0 && accepted;
        accepted = XTestFakeKeyEvent(display, *pressed, True, CurrentTime) != 0 && accepted;
        accepted = XTestFakeKeyEvent(display, *pressed, False, CurrentTime) != 0 && accepted;
        for (auto at = held.rbegin(); at != held.rend(); ++at)
            accepted = XTestFakeKeyEvent(display, *at, False, CurrentTime) != 0 && accepted;
    }
    XUngrabServer(display);
    return x.sync_error() == 0 && accepted;
}

}  // namespace corvanta::platform

// Global shortcuts as X key grabs (keybinder). Wayland gives no program such grabs, so nothing is
// attempted there. keybinder reports presses only.
#include "platform/hotkeys/hotkeys.hpp"

#include <cstdlib>
#include <list>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <X11/Xlib.h>

#include "platform/linux/hotkeys/accelerator.hpp"

namespace corvanta::platform {

namespace {

struct Binding {
    std::string accelerator;
    HotkeyHandler handler;
};

// Owned here rather than by keybinder, which frees nothing of ours on a failed bind.
std::list<Binding>& bindings() {
    static std::list<Binding> held;
    return held;
}

bool x11_session() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0')
        return false;
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

void keybinder_ready() {
    static bool initialised = false;
    if (!initialised) {
        keybinder_init();
        initialised = true;
    }
}

void fired(const char* /*keystring*/, void* data) {
    // The grab that caught the press takes the focus from the window that had it until the keys are
    // let go, so GTK would call every window unfocused. End it now: the focus-in it gives back
    // arrives before the idle handler below runs.
    if (GdkDisplay* display = gdk_display_get_default(); display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        Display* xdisplay = gdk_x11_display_get_xdisplay(display);
        XUngrabKeyboard(xdisplay, keybinder_get_current_event_time());
        XSync(xdisplay, False);
    }
    // Run outside keybinder's walk over its bindings: a handler that changes the shortcuts would
    // otherwise pull that list from under it.
    auto* handler = new HotkeyHandler(static_cast<Binding*>(data)->handler);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer held) -> gboolean {
            if (auto& run = *static_cast<HotkeyHandler*>(held))
                run(HotkeyPhase::Pressed);
            return G_SOURCE_REMOVE;
        },
        handler, [](gpointer held) { delete static_cast<HotkeyHandler*>(held); });
}

}  // namespace

void hotkeys_unregister_all() {
    auto& held = bindings();
    if (held.empty())
        return;
    keybinder_ready();
    for (const auto& binding : held)
        keybinder_unbind_all(binding.accelerator.c_str());
    held.clear();
}

HotkeyBind hotkey_bind(const std::string& normal, HotkeyHandler handler) {
    if (!x11_session())
        return HotkeyBind::NoX11;
    const auto accelerator = accelerator_of(normal);
    if (!accelerator)
        return HotkeyBind::CannotParse;
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator->c_str(), &key, &modifiers);
    if (key == 0)
        return HotkeyBind::CannotParse;
    keybinder_ready();
    auto& held = bindings();
    auto& binding = held.emplace_back(Binding{*accelerator, std::move(handler)});
    if (!keybinder_bind(binding.accelerator.c_str(), fired, &binding)) {
        held.pop_back();
        return HotkeyBind::Taken;
    }
    return HotkeyBind::Bound;
}

}  // namespace corvanta::platform

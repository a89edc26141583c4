// Other programs' top-level windows: finding Studio's, raising, placing and closing them. A handle
// is the system's window id as a signed 64-bit integer. Every call opens its own connection to the
// display and closes it before returning, so any thread may call; none of them waits for another
// program beyond a round trip to the display server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::platform {

struct TopWindow {
    std::int64_t handle = 0;
    std::uint32_t pid = 0;
    std::string title;  // as the window gives it, in UTF-8 (not checked, not shortened)
};

// Studio's windows in the order the system lists top-level windows: viewable, titled, owned by a
// process, and of a program whose name begins "robloxstudio" without "launcher" (any case). No
// display: none.
std::vector<TopWindow> studio_windows_enumerate();

// Still a window, viewable and passing the rule above; this process's own windows never pass.
bool studio_window_live(std::int64_t handle);

// Raises the window and gives it the focus (restoring it when minimised); whether the system took
// the request. The window manager may grant the focus a moment later: see `window_focused`.
bool window_bring_front(std::int64_t handle);

// Whether the keyboard focus is on the window or inside it.
bool window_focused(std::int64_t handle);

// Gives the window a normal rectangle inside the physical-pixel rectangle (inset by 60 on each
// side); a maximised window is maximised again afterwards. `focus` raises it too.
bool window_place(std::int64_t handle, int x, int y, int width, int height, bool focus);

// A viewable window that declares itself transient for this one (a save prompt, a settings
// dialog) stands in front of it.
bool window_dialog_in_front(std::int64_t handle);

// Asks the window to close, as its close button does; never ends the process. True when the
// request went out, false when the window is gone; an error when there is no display.
core::Result<bool> window_close(std::int64_t handle);

// The window's rectangle on the screen in physical pixels (its frame when the window manager adds
// one); fails with the system's sentence.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
core::Result<WindowRect> window_rect(std::int64_t handle);

}  // namespace corvanta::platform

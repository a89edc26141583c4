/*
 * Lists Studio's windows as JSON and passes focus, move and close requests on to the platform
 * layer. Each action asks studio_window_live first and stops there when the answer is no, since a
 * handle can outlive its window. Failures come back as false or as an answer with ok false.
 */
#include "host/studio/windows.hpp"

#include "core/studio/window_title.hpp"
#include "platform/windows/windows.hpp"

namespace corvanta::host {

core::Json studio_windows_json() {
    core::Json list = core::Json::array();
    for (const auto& window : platform::studio_windows_enumerate()) {
        std::string title = core::window_title_clean(window.title);
        // Read before the title is moved into the entry, which leaves its content unspecified.
        std::string place = core::studio_place_from_title(title);
        list.push_back(core::Json{{"hwnd", window.handle},
                                  {"pid", window.pid},
                                  {"title", std::move(title)},
                                  {"place", std::move(place)}});
    }
    return list;
}

bool studio_window_focus(std::int64_t handle) {
    return platform::studio_window_live(handle) && platform::window_bring_front(handle);
}

bool studio_window_move(std::int64_t handle, const core::PhysicalRect& target, bool focus) {
    return platform::studio_window_live(handle) &&
           platform::window_place(handle, target.x, target.y, target.width, target.height, focus);
}

core::Json studio_window_close(std::optional<std::int64_t> handle) {
    if (!handle || *handle == 0)
        return core::Json{{"ok", false}, {"error", "no window to close"}};
    if (!platform::studio_window_live(*handle))
        return core::Json{{"ok", false}};
    const auto sent = platform::window_close(*handle);
    // The value is read only when there is one.
    return core::Json{{"ok", sent.ok() && *sent}};
}

}  // namespace corvanta::host

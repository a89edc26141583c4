// Studio's windows for the page: the list with each window's place, and acting on one by its
// handle. Every handle is checked again first: only a live Studio window is ever acted on.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base/json.hpp"
#include "core/studio/window_move.hpp"

namespace corvanta::host {

// [{hwnd, pid, title, place}] in the system's order.
core::Json studio_windows_json();

// Whether the window came to the front; false for a handle that is no live Studio window.
bool studio_window_focus(std::int64_t handle);

// Whether the window was given the target rectangle (inset by 60 on each side).
bool studio_window_move(std::int64_t handle, const core::PhysicalRect& target, bool focus);

// {ok} or {ok: false, error: "no window to close"} (no handle, or 0); {ok: false} when the
// window is gone or the request could not be sent.
core::Json studio_window_close(std::optional<std::int64_t> handle);

}  // namespace corvanta::host

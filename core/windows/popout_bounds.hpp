// Where and how a popped-out terminal window opens, read from what the dashboard sent about the
// tile: its size, its place on a remembered monitor, its title, whether it stays on top and its
// starting level.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/base/json.hpp"
#include "core/windows/displays.hpp"

namespace corvanta::core {

inline constexpr int popout_default_width = 760;
inline constexpr int popout_default_height = 460;
// The floor for a size the dashboard asked for; the window's own minimum is lower.
inline constexpr int popout_bounds_min_width = 360;
inline constexpr int popout_bounds_min_height = 220;
inline constexpr int popout_window_min_width = 320;
inline constexpr int popout_window_min_height = 180;

struct PopoutOpening {
    int width = popout_default_width;
    int height = popout_default_height;
    // Logical position of the frame's corner; the window shell places the window without it.
    std::optional<std::pair<double, double>> position;
    std::string title = "Corvanta";
    bool pinned = false;
    double level = 1.0;
};

// `payload` is the popout_open payload as the page sent it (any value); `displays` the monitors now
// connected. A number that is not finite or lies beyond what a window system can address counts as
// absent, and a position whose centre would lie on no monitor at all is moved to the middle of the
// primary (else the first) monitor's work area.
PopoutOpening popout_opening_read(const Json& payload, const DisplayList& displays);

}  // namespace corvanta::core

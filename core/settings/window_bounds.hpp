// The dashboard window's saved bounds: reading the setting, keeping them on a monitor, the frame
// correction and the object saved after a move or a resize.
#pragma once

#include <optional>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr double window_default_width = 1400;
inline constexpr double window_default_height = 900;
inline constexpr double window_min_inner_width = 900;
inline constexpr double window_min_inner_height = 560;

struct SavedBounds {
    std::optional<double> x;  // both or neither
    std::optional<double> y;
    double width = window_default_width;   // outer, logical
    double height = window_default_height;
    bool maximized = false;
};

struct AreaRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Numbers outside X11's 16-bit coordinate space (and non-finite ones) count as absent: no window
// can be placed there, and a size of 1e308 would ask the toolkit for an impossible window.
SavedBounds saved_bounds_read(const Json* window);

// Keeps what was read usable on the monitors there are now: a position whose title strip lies on
// no work area is dropped, and the size is cut to the work area the window lands on (the first
// area when it has no position). No areas known: unchanged.
SavedBounds saved_bounds_fit(SavedBounds bounds, const std::vector<AreaRect>& work_areas);

struct InnerSize {
    double width = 0, height = 0;
};

// The inner size that gives the saved outer size, given the frame the outer and inner physical
// sizes show at scale `scale`; never below the minimum inner size.
InnerSize frame_corrected_inner(double width, double height, double scale, unsigned outer_width,
                                unsigned outer_height, unsigned inner_width, unsigned inner_height);

// {x, y, width, height, maximized} from physical readings: whole numbers, halves away from zero,
// written as floating-point JSON numbers; a quotient that is not finite is null.
Json window_bounds_json(double scale, unsigned outer_width, unsigned outer_height, int outer_x, int outer_y,
                        bool maximized);

}  // namespace corvanta::core

// Monitors in logical pixels: an identity that survives restarts, finding a remembered one again,
// and the arithmetic that centres a window on one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/json.hpp"
#include "core/settings/readers.hpp"

namespace corvanta::core {

struct DisplayRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct DisplayGeometry {
    DisplayRect bounds;
    DisplayRect work_area;
    std::uint64_t id = 0;
};

// In the system's order; `primary` is the monitor at (0, 0), when there is one.
struct DisplayList {
    std::vector<DisplayGeometry> displays;
    std::optional<DisplayGeometry> primary;
};

// FNV-1a over the logical x, y, width and height truncated to 64-bit integers, low 53 bits.
std::uint64_t display_id(const DisplayRect& logical);

// Physical pixels ÷ scale, never rounded.
DisplayRect display_logical(double x, double y, double width, double height, double scale);

// By id, else by the exact top-left corner of the bounds; nothing when neither matches.
const DisplayGeometry* display_find(const DisplayList& list, const DisplayPos& reference);

bool display_contains(const DisplayRect& rect, double x, double y);

// {x, y, width, height} in that order; a number that is not finite is null.
Json display_rect_json(const DisplayRect& rect);

// Where a window of `width` × `height` goes to sit in the middle of `area`: shrunk to fit (a NaN
// comparison keeps the window's own value) and its corner rounded half away from zero.
struct CenteredPlace {
    double width = 0, height = 0;
    double x = 0, y = 0;
};
CenteredPlace window_center_place(double width, double height, const DisplayRect& area);

}  // namespace corvanta::core

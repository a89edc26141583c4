/*
 * Works out which monitor is which and where a window sits on it, as plain arithmetic with no
 * state kept between calls. The id is a hash of the logical rectangle, so display_id needs the
 * output of display_logical, not physical pixels. A lookup tries that id first and then the
 * corner.
 */
#include "core/windows/displays.hpp"

#include <cmath>
#include <limits>

namespace corvanta::core {

namespace {

std::int64_t saturated(double value) {
    // NaN has to go first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    constexpr double top = 9223372036854775807.0;  // rounds to 2^63
    // The test includes equality because 2^63 itself is one more than the largest 64-bit integer.
    if (value >= top)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -top)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// std::min with the window's value winning when the comparison is undefined.
double fit(double own, double room) { return room < own ? room : own; }

}  // namespace

std::uint64_t display_id(const DisplayRect& logical) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (double value : {logical.x, logical.y, logical.width, logical.height}) {
        const auto bits = static_cast<std::uint64_t>(saturated(value));
        for (int byte = 0; byte < 8; ++byte) {
            hash ^= (bits >> (8 * byte)) & 0xff;
            hash *= 0x100000001b3ull;
        }
    }
    // 53 bits is what a double holds exactly, so the id survives a trip through a JSON number.
    return hash & 0x1fffffffffffffull;
}

DisplayRect display_logical(double x, double y, double width, double height, double scale) {
    return DisplayRect{x / scale, y / scale, width / scale, height / scale};
}

// The id pass covers the whole list before any corner is tried. The pointer points into `list` and
// lasts only as long as its elements do.
const DisplayGeometry* display_find(const DisplayList& list, const DisplayPos& reference) {
    for (const auto& display : list.displays)
        if (static_cast<std::int64_t>(display.id) == reference.id)
            return &display;
    for (const auto& display : list.displays)
        if (display.bounds.x == reference.x && display.bounds.y == reference.y)
            return &display;
    return nullptr;
}

// Right and bottom edges are excluded, so x = 1920 belongs to the second of two 1920-wide monitors
// side by side.
bool display_contains(const DisplayRect& rect, double x, double y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

Json display_rect_json(const DisplayRect& rect) {
    return Json{{"x", finite_or_null(rect.x)},
                {"y", finite_or_null(rect.y)},
                {"width", finite_or_null(rect.width)},
                {"height", finite_or_null(rect.height)}};
}

CenteredPlace window_center_place(double width, double height, const DisplayRect& area) {
    CenteredPlace place;
    place.width = fit(width, area.width);
    place.height = fit(height, area.height);
    place.x = std::round(area.x + (area.width - place.width) * 0.5);
    place.y = std::round(area.y + (area.height - place.height) * 0.5);
    return place;
}

}  // namespace corvanta::core

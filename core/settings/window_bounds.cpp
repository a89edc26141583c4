// The dashboard window's saved bounds.
#include "core/settings/window_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta::core {

namespace {

constexpr double k_coordinate_limit = 32767;
// How much of the window's top must lie on a work area for the user to reach it and drag it.
constexpr double k_reachable = 40;

std::optional<double> number_in(const Json& object, const char* key, double low, double high) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    // The finite check has to stand beside the range test, because NaN compares false with both
    // limits and would pass them.
    if (!std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

// Length shared by two intervals. Disjoint ones give a negative difference, raised to 0: 0 to 1400
// against 1920 to 3840 gives 1400 - 1920 = -520, so 0.
double overlap(double a_start, double a_length, double b_start, double b_length) {
    return std::max(0.0, std::min(a_start + a_length, b_start + b_length) - std::max(a_start, b_start));
}

Json whole_or_null(double value) {
    if (!std::isfinite(value))
        return nullptr;
    // Stored as a floating-point number whatever its value, so the file reads 1400.0.
    return Json(static_cast<double>(std::round(value)));
}

}  // namespace

SavedBounds saved_bounds_read(const Json* window) {
    SavedBounds bounds;
    if (window == nullptr || !window->is_object())
        return bounds;
    auto x = number_in(*window, "x", -k_coordinate_limit, k_coordinate_limit);
    auto y = number_in(*window, "y", -k_coordinate_limit, k_coordinate_limit);
    // A lone valid coordinate is dropped, so later code finds a full position or none.
    if (x && y) {
        bounds.x = x;
        bounds.y = y;
    }
    // Each size falls back by itself: a stored width of 0 becomes 1400 while a valid height beside
    // it is kept.
    bounds.width = number_in(*window, "width", 1, k_coordinate_limit).value_or(window_default_width);
    bounds.height = number_in(*window, "height", 1, k_coordinate_limit).value_or(window_default_height);
    const auto maximized = window->find("maximized");
    bounds.maximized = maximized != window->end() && maximized->is_boolean() && maximized->get<bool>();
    return bounds;
}

SavedBounds saved_bounds_fit(SavedBounds bounds, const std::vector<AreaRect>& work_areas) {
    if (work_areas.empty())
        return bounds;
    // Without a usable position, the first area also sets the size limit.
    const AreaRect* home = &work_areas.front();
    if (bounds.x && bounds.y) {
        const AreaRect* found = nullptr;
        for (const auto& area : work_areas) {
            double across = overlap(*bounds.x, bounds.width, area.x, area.width);
            double down = overlap(*bounds.y, std::min(bounds.height, k_reachable), area.y, area.height);
            // Needs 40 units across and half of the 40-unit top strip down, less for a smaller
            // window. On an area starting at y = 0, a window at y = -20 still shows 20 and passes;
            // at -21 it shows 19 and fails.
            if (across >= std::min(bounds.width, k_reachable) && down >= std::min(bounds.height, k_reachable) / 2) {
                found = &area;
                break;
            }
        }
        if (found) {
            home = found;
        } else {
            bounds.x.reset();
            bounds.y.reset();
        }
    }
    // An area reporting no width or height must not shrink the window to nothing.
    if (home->width > 0)
        bounds.width = std::min(bounds.width, home->width);
    if (home->height > 0)
        bounds.height = std::min(bounds.height, home->height);
    return bounds;
}

InnerSize frame_corrected_inner(double width, double height, double scale, unsigned outer_width,
                                unsigned outer_height, unsigned inner_width, unsigned inner_height) {
    // Dividing by the double scale before subtracting avoids unsigned wrap-around when the inner
    // size exceeds the outer. Outer 2800 and inner 2780 at scale 2 give a frame of 10, so a saved
    // width of 1400 asks for 1390.
    const double frame_x = std::max(outer_width / scale - inner_width / scale, 0.0);
    const double frame_y = std::max(outer_height / scale - inner_height / scale, 0.0);
    return {std::max(width - frame_x, window_min_inner_width), std::max(height - frame_y, window_min_inner_height)};
}

Json window_bounds_json(double scale, unsigned outer_width, unsigned outer_height, int outer_x, int outer_y,
                        bool maximized) {
    Json bounds = Json::object();
    bounds["x"] = whole_or_null(outer_x / scale);
    bounds["y"] = whole_or_null(outer_y / scale);
    bounds["width"] = whole_or_null(outer_width / scale);
    bounds["height"] = whole_or_null(outer_height / scale);
    bounds["maximized"] = maximized;
    return bounds;
}

}  // namespace corvanta::core

/*
 * Turns the shell's monitor list, given in physical pixels with a scale each, into logical
 * rectangles, and places windows by them. Both list functions start from the same conversion and
 * the same choice of primary, so core code and the pages see matching ids and bounds. Nothing is
 * cached: each call asks the shell again, so a changed monitor shows up in the next answer.
 */
#include "app/displays.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta::app {

namespace {

// Keeps the name and scale beside the geometry, since displays_list_json reports them.
struct Described {
    core::DisplayGeometry geometry;
    std::string name;
    double scale = 1;
};

std::vector<Described> described(const platform::Shell& shell) {
    std::vector<Described> out;
    auto monitors = shell.monitors();
    if (!monitors)
        return out;
    for (const auto& monitor : *monitors) {
        // A scale of zero, below zero, NaN or infinity is replaced by 1.0.
        const double scale = monitor.scale > 0 && std::isfinite(monitor.scale) ? monitor.scale : 1.0;
        Described one;
        one.geometry.bounds = core::display_logical(monitor.position.x, monitor.position.y, monitor.size.width,
                                                    monitor.size.height, scale);
        one.geometry.work_area = core::display_logical(monitor.work_position.x, monitor.work_position.y,
                                                       monitor.work_size.width, monitor.work_size.height, scale);
        // The id comes from the logical bounds alone, so they must be set first.
        one.geometry.id = core::display_id(one.geometry.bounds);
        one.name = monitor.name;
        one.scale = scale;
        out.push_back(std::move(one));
    }
    return out;
}

// The system's primary is the monitor holding (0, 0), whatever the toolkit calls primary.
const Described* primary_of(const std::vector<Described>& monitors) {
    // The first match wins. The pointer leads into the caller's vector, which must stay alive and
    // unchanged while it is used.
    for (const auto& monitor : monitors)
        if (core::display_contains(monitor.geometry.bounds, 0, 0))
            return &monitor;
    return nullptr;
}

}  // namespace

core::DisplayList display_list_read(const platform::Shell& shell) {
    const auto monitors = described(shell);
    core::DisplayList list;
    for (const auto& monitor : monitors)
        list.displays.push_back(monitor.geometry);
    if (const Described* primary = primary_of(monitors))
        list.primary = primary->geometry;
    return list;
}

core::Json displays_list_json(const platform::Shell& shell) {
    const auto monitors = described(shell);
    const Described* primary = primary_of(monitors);
    core::Json answer = core::Json::array();
    for (const auto& monitor : monitors) {
        const auto& bounds = monitor.geometry.bounds;
        core::Json rect = core::display_rect_json(bounds);
        answer.push_back(core::Json{{"id", monitor.geometry.id},
                                    {"label", monitor.name},
                                    {"primary", primary != nullptr && primary->geometry.id == monitor.geometry.id},
                                    {"scaleFactor", monitor.scale},
                                    {"bounds", rect},
                                    {"workArea", core::display_rect_json(monitor.geometry.work_area)},
                                    {"x", rect["x"]},
                                    {"y", rect["y"]}});
    }
    return answer;
}

bool window_center_on_display(platform::Shell& shell, const std::string& label, const core::DisplayRect& area) {
    auto scale = shell.window_scale_factor(label);
    auto outer = shell.window_outer_size(label);
    // Written as a negated comparison so that a NaN scale is refused too.
    if (!scale || !outer || !(*scale > 0))
        return false;
    // At scale 2, an outer size of 1600 by 1200 is passed on as 800 by 600 logical pixels.
    const core::CenteredPlace place = core::window_center_place(outer->width / *scale, outer->height / *scale, area);
    // The size set is the page's; the frame comes on top, so it is taken off first or every move
    // would grow the window by one frame.
    double frame_width = 0, frame_height = 0;
    // With outer width 1616, inner width 1600 and scale 2, the frame is 8 logical pixels wide. If
    // the inner size cannot be read, the frame counts as zero.
    if (auto inner = shell.window_inner_size(label)) {
        frame_width = std::max(0.0, (double(outer->width) - inner->width) / *scale);
        frame_height = std::max(0.0, (double(outer->height) - inner->height) / *scale);
    }
    // The page keeps at least one pixel each way, even when the frame is larger than the place.
    if (!shell.window_set_inner_size(label, std::max(1.0, place.width - frame_width),
                                     std::max(1.0, place.height - frame_height)))
        return false;
    // The resize has already happened here, so a false from this step can leave a window resized
    // but not moved.
    return static_cast<bool>(shell.window_set_outer_position(label, place.x, place.y));
}

}  // namespace corvanta::app

/*
 * Turns the page's loosely typed request into an opening that has a usable value in each field.
 * The size is settled first, because each later test of the position looks at the window's centre.
 * The position is then checked against the remembered monitor, and after that against the monitors
 * now connected. A field that is missing or of the wrong type keeps its default and never makes
 * the whole request fail.
 */
#include "core/windows/popout_bounds.hpp"

#include <algorithm>
#include <cmath>

#include "core/settings/opacity.hpp"
#include "core/settings/readers.hpp"

namespace corvanta::core {

namespace {

// X11 addresses windows with signed 16-bit corners: anything beyond is a page's mistake, and taking
// it would put the window where nobody can reach it.
constexpr double k_coordinate_limit = 32767;

// The limit is tested before rounding, so 32767.4 is refused. What remains fits an int, which the
// casts in popout_opening_read rely on.
std::optional<double> whole_number(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value) || std::abs(value) > k_coordinate_limit)
        return std::nullopt;
    return std::round(value);
}

bool centre_on(const DisplayRect& rect, const std::pair<double, double>& corner, int width, int height) {
    return display_contains(rect, corner.first + width / 2.0, corner.second + height / 2.0);
}

// A window larger than the area gets offset 0, which keeps its top-left corner inside instead of
// pushing it out. A 760-wide window in a 1920-wide area at x = 0 lands at 580.
std::pair<double, double> centred_in(const DisplayRect& area, int width, int height) {
    return {std::round(area.x + std::max(area.width - width, 0.0) / 2),
            std::round(area.y + std::max(area.height - height, 0.0) / 2)};
}

bool on_any_display(const DisplayList& displays, const std::pair<double, double>& corner, int width, int height) {
    return std::any_of(displays.displays.begin(), displays.displays.end(), [&](const DisplayGeometry& display) {
        return centre_on(display.bounds, corner, width, height);
    });
}

}  // namespace

PopoutOpening popout_opening_read(const Json& payload, const DisplayList& displays) {
    PopoutOpening opening;
    if (!payload.is_object())
        return opening;

    if (const auto bounds = payload.find("bounds"); bounds != payload.end() && bounds->is_object()) {
        const auto width = whole_number(*bounds, "width");
        const auto height = whole_number(*bounds, "height");
        // The floor applies after the default is chosen: a width of 100 becomes 360, while a
        // missing one becomes 760.
        opening.width = std::max(width ? static_cast<int>(*width) : popout_default_width, popout_bounds_min_width);
        opening.height = std::max(height ? static_cast<int>(*height) : popout_default_height, popout_bounds_min_height);
        const auto x = whole_number(*bounds, "x");
        const auto y = whole_number(*bounds, "y");
        // One coordinate alone is no position, so both are dropped together.
        if (x && y)
            opening.position = std::pair{*x, *y};
    }

    const auto display = payload.find("display");
    // A position already centred on the remembered monitor is kept. Without one, or with its
    // centre elsewhere, the window goes to the middle of that monitor's work area. A monitor that
    // is not found leaves the position to the next check.
    if (const auto reference = display_pos_parse(display == payload.end() ? nullptr : &*display)) {
        if (const DisplayGeometry* found = display_find(displays, *reference)) {
            if (!opening.position || !centre_on(found->bounds, *opening.position, opening.width, opening.height))
                opening.position = centred_in(found->work_area, opening.width, opening.height);
        }
    }
    // With no monitors listed there is nothing to check against, so the position stays as sent.
    // This test also guarantees that front() below has an element.
    if (opening.position && !displays.displays.empty() &&
        !on_any_display(displays, *opening.position, opening.width, opening.height)) {
        const DisplayGeometry& fallback = displays.primary ? *displays.primary : displays.displays.front();
        opening.position = centred_in(fallback.work_area, opening.width, opening.height);
    }

    if (const auto title = payload.find("title"); title != payload.end() && title->is_string())
        opening.title = title->get<std::string>();
    if (const auto pinned = payload.find("pinned"); pinned != payload.end() && pinned->is_boolean())
        opening.pinned = pinned->get<bool>();
    if (const auto level = payload.find("opacity"); level != payload.end() && level->is_number())
        opening.level = opacity_level(level->get<double>());
    return opening;
}

}  // namespace corvanta::core

/*
 * Turns a stored display reference into the physical rectangle a window should fill, and reads the
 * handle and focus flag out of JSON. The monitor is looked up first, then its scale by id, and
 * each side of its work area goes through the same rounding and clamping. No state is kept between
 * calls.
 */
#include "core/studio/window_move.hpp"

#include <cmath>
#include <limits>

#include "core/base/json_number.hpp"

namespace corvanta::core {

namespace {

std::int32_t physical(double logical, double scale) {
    const double value = std::round(logical * scale);
    if (std::isnan(value))
        return 0;
    // Clamping comes before the cast because converting a double outside the target's range is
    // undefined behaviour; infinities end here too.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<PhysicalRect> studio_move_target(const DisplayList& displays, const DisplayPos& reference,
                                               const std::vector<DisplayScale>& scales) {
    const DisplayGeometry* chosen = display_find(displays, reference);
    if (!chosen)
        return std::nullopt;
    // At scale 1.5 a logical width of 1281 gives 1921.5, which rounds to 1922.
    double scale = 1.0;
    for (const auto& entry : scales)
        if (entry.id == chosen->id) {
            scale = entry.scale;
            break;
        }
    const DisplayRect& area = chosen->work_area;
    return PhysicalRect{physical(area.x, scale), physical(area.y, scale), physical(area.width, scale),
                        physical(area.height, scale)};
}

std::optional<std::int64_t> window_handle_of(const Json& holder) {
    if (!holder.is_object())
        return std::nullopt;
    return json_int64_at(holder, "hwnd");
}

bool window_move_focus(const Json& payload) {
    if (payload.is_object())
        if (const auto found = payload.find("focus"); found != payload.end() && found->is_boolean())
            return found->get<bool>();
    return true;
}

}  // namespace corvanta::core

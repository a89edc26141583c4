// The quick-open monitor choice.
#include "core/windows/quick_open.hpp"

#include <cmath>
#include <string>

#include "core/settings/readers.hpp"

namespace corvanta::core {

namespace {

// A record that is no object, or whose place is missing or not a string, counts as "stay".
std::string place_of(const Json& normal) {
    if (!normal.is_object())
        return "stay";
    const auto place = normal.find("place");
    return place != normal.end() && place->is_string() ? place->get<std::string>() : "stay";
}

// Needs a primary or a non-empty list; quickopen_place returns before calling it when there are no
// monitors.
const DisplayGeometry& fallback(const DisplayList& list) { return list.primary ? *list.primary : list.displays.front(); }

// The list must not be empty, or `nearest` would still be null at the end. Where bounds overlap,
// the first monitor in the list wins.
const DisplayGeometry& under_point(const DisplayList& list, double x, double y) {
    for (const auto& display : list.displays)
        if (display_contains(display.bounds, x, y))
            return display;
    const DisplayGeometry* nearest = nullptr;
    double best = 0;
    for (const auto& display : list.displays) {
        const double dx = display.bounds.x + display.bounds.width * 0.5 - x;
        const double dy = display.bounds.y + display.bounds.height * 0.5 - y;
        const double distance = std::hypot(dx, dy);
        // The null test lets the first monitor in at whatever distance; the strict comparison
        // keeps the earlier one on a tie.
        if (nearest == nullptr || distance < best) {
            nearest = &display;
            best = distance;
        }
    }
    return *nearest;
}

}  // namespace

// A missing toggle, a null or the string "false" all leave the shortcut on.
bool quickopen_toggle_get(const Json& normal) {
    if (!normal.is_object())
        return true;
    const auto toggle = normal.find("toggle");
    return !(toggle != normal.end() && toggle->is_boolean() && !toggle->get<bool>());
}

std::optional<DisplayGeometry> quickopen_place(const Json& normal, const DisplayList& list,
                                               std::optional<std::pair<double, double>> cursor) {
    const std::string place = place_of(normal);
    // An unknown word is treated like "stay". Past this point `normal` is known to be an object,
    // since place_of answers "stay" for anything else.
    if (list.displays.empty() || (place != "display" && place != "cursor"))
        return std::nullopt;
    if (place == "display") {
        const auto saved = normal.find("display");
        if (const auto reference = display_pos_parse(saved == normal.end() ? nullptr : &*saved))
            if (const DisplayGeometry* found = display_find(list, *reference))
                return *found;
        return fallback(list);
    }
    if (!cursor)
        return fallback(list);
    return under_point(list, cursor->first, cursor->second);
}

}  // namespace corvanta::core

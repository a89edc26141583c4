// Where studio_move sends a Studio window: the monitor a tile's stored display reference names,
// its work area in physical pixels, and the handles and flags read from the page's payload.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/json.hpp"
#include "core/settings/readers.hpp"
#include "core/windows/displays.hpp"

namespace corvanta::core {

struct PhysicalRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// A monitor's scale factor by its id, as the shell lists them.
struct DisplayScale {
    std::uint64_t id = 0;
    double scale = 1.0;
};

// The chosen monitor's logical work area times its scale (1.0 when its id is not among `scales`),
// each value rounded half away from zero and held to 32 signed bits (NaN is 0); nothing when no
// monitor has the reference's id or, failing that, its exact origin.
std::optional<PhysicalRect> studio_move_target(const DisplayList& displays, const DisplayPos& reference,
                                               const std::vector<DisplayScale>& scales);

// A window handle given back by the page: member `hwnd` of `holder` when it is an integer that
// fits 64 signed bits; fractions, texts, other types and an absent member are none.
std::optional<std::int64_t> window_handle_of(const Json& holder);

// The payload's `focus` when it is a boolean, else true.
bool window_move_focus(const Json& payload);

}  // namespace corvanta::core

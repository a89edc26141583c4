// The page zoom factor shared by every window.
#pragma once

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr double zoom_min = 0.5;
inline constexpr double zoom_max = 3.0;

// A finite number kept within 0.5 … 3.0; anything else 1.0.
double zoom_from_setting(const Json* value);

}  // namespace corvanta::core

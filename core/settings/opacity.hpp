// How transparent the dashboard window is: the level the settings ask for and the alpha it gets.
#pragma once

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr double opacity_min = 0.2;

// The level rule: a number converted to a double, 1 when it is not finite, else within 0.2 … 1.
double opacity_level(double value);

// The level a faded window takes: the settings' `opacity` by the level rule, 0.75 when it is absent
// or not a number.
double faded_opacity_level(const Json& settings);

// The settings' `opacity` kept within 0.2 … 1 while `opacityFaded` is true (0.75 when it is not a
// number, 1 when it is not finite); 1 otherwise.
double main_opacity_level(const Json& settings);

// The whole-window alpha of a level, as the byte a layered window takes: clamp(level, 0, 1) × 255,
// rounded.
int window_alpha_byte(double level);

}  // namespace corvanta::core

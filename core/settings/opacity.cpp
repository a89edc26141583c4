// The dashboard window's transparency.
#include "core/settings/opacity.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta::core {

// Finiteness is tested first because clamp would hand NaN straight back. A value of 0.05 gives
// 0.2.
double opacity_level(double value) { return std::isfinite(value) ? std::clamp(value, opacity_min, 1.0) : 1.0; }

double faded_opacity_level(const Json& settings) {
    if (!settings.is_object())
        return 0.75;
    const auto stored = settings.find("opacity");
    if (stored == settings.end() || !stored->is_number())
        return 0.75;
    return opacity_level(stored->get<double>());
}

double main_opacity_level(const Json& settings) {
    if (!settings.is_object())
        return 1.0;
    const auto faded = settings.find("opacityFaded");
    // A stored opacity alone changes nothing: {"opacity": 0.4} without the flag still gives 1.
    if (faded == settings.end() || !faded->is_boolean() || !faded->get<bool>())
        return 1.0;
    return faded_opacity_level(settings);
}

// NaN is caught first, as lround has no defined result for it. A level of 0.75 is 191.25, so 191.
int window_alpha_byte(double level) {
    if (std::isnan(level))
        return 255;
    return static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 255.0));
}

}  // namespace corvanta::core

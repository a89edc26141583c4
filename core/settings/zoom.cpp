// The stored zoom factor, made safe to hand to every webview.
#include "core/settings/zoom.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta::core {

double zoom_from_setting(const Json* value) {
    if (value == nullptr || !value->is_number())
        return 1.0;
    const double zoom = value->get<double>();
    if (!std::isfinite(zoom))
        return 1.0;
    return std::clamp(zoom, zoom_min, zoom_max);
}

}  // namespace corvanta::core

/*
 * Divides a byte count by 1024 until it falls below 1024 or reaches TB, then prints one decimal
 * below 10 and a rounded whole number from there: 1536 gives "1.5 KB".
 */
#include "core/media/size_text.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace corvanta::core {

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024)
        return fmt::format("{} bytes", bytes);
    constexpr std::array<std::string_view, 4> units = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The second test keeps `unit` inside the array.
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    if (value < 10.0)
        return fmt::format("{:.1f} {}", value, units[unit]);
    return fmt::format("{:.0f} {}", std::round(value), units[unit]);
}

}  // namespace corvanta::core

// Integer division rounded toward negative infinity, for times and days before 1970.
#pragma once

#include <cstdint>

namespace corvanta::core {

constexpr std::int64_t floor_div(std::int64_t value, std::int64_t by) {
    std::int64_t quotient = value / by;
    if ((value % by != 0) && ((value < 0) != (by < 0)))
        --quotient;
    return quotient;
}

}  // namespace corvanta::core

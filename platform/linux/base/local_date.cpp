// localtime_r per instant: each instant gets its own offset, so days stay right across summer time.
#include "platform/base/local_date.hpp"

#include <ctime>

namespace corvanta::platform {

namespace {

std::int64_t floor_div(std::int64_t value, std::int64_t by) {
    std::int64_t quotient = value / by;
    if ((value % by != 0) && ((value < 0) != (by < 0)))
        --quotient;
    return quotient;
}

}  // namespace

void local_zone_refresh() { ::tzset(); }

LocalDate local_date_of(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(floor_div(ms, 1000));
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return LocalDate{};
    return LocalDate{static_cast<std::int64_t>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace corvanta::platform

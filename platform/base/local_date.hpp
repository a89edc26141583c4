// The local calendar date of an instant, with the offset the time zone had at that instant.
#pragma once

#include <cstdint>

namespace corvanta::platform {

struct LocalDate {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;
};

// Reads the zone setting (TZ) again, so that a changed zone holds from here on.
void local_zone_refresh();

LocalDate local_date_of(std::int64_t ms);

}  // namespace corvanta::platform

// Local dates for the usage report, from the system's zone rules.
#include "host/usage/usage_store.hpp"
#include "platform/base/local_date.hpp"

namespace corvanta::host {

core::LocalDateOf usage_local_date() {
    platform::local_zone_refresh();
    return [](std::int64_t ms) {
        auto date = platform::local_date_of(ms);
        return core::CivilDate{date.year, date.month, date.day};
    };
}

}  // namespace corvanta::host

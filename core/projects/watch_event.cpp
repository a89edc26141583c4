// WatchEvent values: key order and number forms are what the pages read.
#include "core/projects/watch_event.hpp"

#include "core/base/utf8.hpp"

namespace corvanta::core {

// Builds the JSON record of one watched change, turning the stamp's time into whole milliseconds
// on the way: 5 s and 1999999 ns give 5001.
std::optional<double> watch_mtime_ms(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < 0)
        return std::nullopt;
    return static_cast<double>(seconds) * 1000.0 + static_cast<double>(nanoseconds / 1000000);
}

Json watch_event_json(const std::optional<std::string>& watch, std::string_view path,
                      const std::optional<WatchStamp>& stamp) {
    Json event = Json::object();
    event["watch"] = watch ? Json(*watch) : Json();
    event["path"] = utf8_lossy(path);
    if (stamp) {
        // A stamp before 1970 gives a null mtimeMs while size is still set and missing stays
        // false, so a null time alone does not mean a missing path.
        const auto mtime = watch_mtime_ms(stamp->seconds, stamp->nanoseconds);
        event["mtimeMs"] = mtime ? Json(*mtime) : Json();
        event["size"] = stamp->size;
    } else {
        event["mtimeMs"] = nullptr;
        event["size"] = nullptr;
    }
    event["missing"] = !stamp.has_value();
    return event;
}

}  // namespace corvanta::core

// The record a watched change becomes: which watch, which path, and that path's time and size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

// A path's last-write time (seconds and nanoseconds since 1970, UTC) and size.
struct WatchStamp {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    std::uint64_t size = 0;
};

// Whole milliseconds since 1970 (the sub-millisecond part dropped); nothing before 1970.
std::optional<double> watch_mtime_ms(std::int64_t seconds, std::uint32_t nanoseconds);

// {watch, path, mtimeMs, size, missing}; no stamp means the path could not be read: missing, with
// null time and size. Bytes of `path` that are not UTF-8 become U+FFFD.
Json watch_event_json(const std::optional<std::string>& watch, std::string_view path,
                      const std::optional<WatchStamp>& stamp);

}  // namespace corvanta::core

// The records of usage accounting: one accepted transcript line, the hourly buckets a transcript
// adds up to, and the per-file state that lets a scan read only what was appended.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

struct UsageRecord {
    std::string key;  // message id "|" request id
    std::string cwd;
    std::string model;  // the model key, "!fast" appended for the fast speed
    std::int64_t hour = 0;
    double input = 0;
    double output = 0;
    double cache_write_5m = 0;
    double cache_write_1h = 0;
    double cache_read = 0;
};

// input, output, cache write 5 min, cache write 1 h, cache read, calls.
using UsageBucket = std::array<double, 6>;
using HourBuckets = std::map<std::int64_t, std::map<std::string, UsageBucket>>;

struct TranscriptState {
    std::string project;
    std::string cwd;
    std::vector<std::string> tail;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::uint64_t offset = 0;
    HourBuckets hours;
};

// Keyed by label: "<project folder>/<subfolders>/<file name>".
using UsageFiles = std::unordered_map<std::string, TranscriptState>;

struct CivilDate {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;
};

// The local calendar date of an instant (milliseconds since 1970), with that instant's own offset.
using LocalDateOf = std::function<CivilDate(std::int64_t ms)>;

std::optional<UsageRecord> transcript_line_parse(std::string_view line);
void usage_bucket_add(HourBuckets& hours, const UsageRecord& record);

// The usage report over every file, at the clock `now_ms`; `days` at least 1.
Json usage_aggregate(const UsageFiles& files, std::int64_t days, bool scanning, std::int64_t now_ms,
                     const LocalDateOf& local_date);

}  // namespace corvanta::core

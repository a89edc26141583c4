// Claude Code transcript lines: which carry token usage, and the record each such line gives.
// Also the timestamp reader and the model key that the usage report relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/usage/usage_types.hpp"

namespace corvanta::core {

// Readable bytes a caller guarantees after a line it hands over as padded, so that the JSON
// parser reads it in place.
inline constexpr std::size_t transcript_line_padding = 64;

enum class LinePadding { None, Padded };

// One parser per thread of work: it keeps its buffers from line to line.
class TranscriptLineParser {
public:
    TranscriptLineParser();
    ~TranscriptLineParser();
    TranscriptLineParser(const TranscriptLineParser&) = delete;
    TranscriptLineParser& operator=(const TranscriptLineParser&) = delete;

    // `line` has had its trailing white space removed. Lines without a quoted "usage" are
    // dropped before any parse.
    std::optional<UsageRecord> parse(std::string_view line, LinePadding padding = LinePadding::None);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Without trailing Unicode white space; bytes that are not UTF-8 count as text.
std::string_view transcript_line_trim(std::string_view line);

// The seven bytes, quotes included, without which a line carries no usage.
inline constexpr std::string_view transcript_usage_key = "\"usage\"";

// True when the raw line holds transcript_usage_key.
bool transcript_line_may_have_usage(std::string_view line);

std::optional<std::int64_t> usage_timestamp_parse(std::string_view text);
std::int64_t timestamp_fraction_ms(std::string_view text);
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
std::string model_key_fast(std::string_view model, std::optional<std::string_view> speed);

// A count as the line gives it: nothing when the member is missing or not a number.
double token_count(std::optional<double> number);

// Hours since 1970, rounded down also before 1970.
std::int64_t usage_hour_of(std::int64_t ms);

}  // namespace corvanta::core

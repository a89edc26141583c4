// The usage index file's form: every transcript's read state and hourly buckets, both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/usage/usage_types.hpp"

namespace corvanta::core {

inline constexpr std::int64_t USAGE_INDEX_VERSION = 1;
inline constexpr std::int64_t USAGE_RETENTION_MS = 2'764'800'000;  // 32 days
inline constexpr std::size_t USAGE_TAIL_KEYS = 8;

// The compact text written at exit; hours before `keep_from_hour` are left out.
std::string usage_index_text(const UsageFiles& files, std::int64_t keep_from_hour);

// The first hour an index written at `now_ms` keeps.
std::int64_t usage_index_keep_from(std::int64_t now_ms);

// Nothing when the text is not an index of this version; mistyped fields inside an entry read
// as their defaults.
std::optional<UsageFiles> usage_index_read(std::string_view text);

}  // namespace corvanta::core

// The usage report over the hour buckets of every transcript; `usage_aggregate` is declared with the
// records in usage_types.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/usage/usage_types.hpp"

namespace corvanta::core {

inline constexpr std::int64_t USAGE_WINDOW_HOURS = 5;

// "2025-03-07": four-digit year, two-digit month and day.
std::string usage_date_text(const CivilDate& date);

// What the report calls a project: the last piece of its working folder, else of its folder name.
std::string usage_project_display(std::string_view project, std::string_view folder);

}  // namespace corvanta::core

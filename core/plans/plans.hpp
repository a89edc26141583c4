// Plan documents: what a plan may say, the placeholder names it asks for, and how the plan list
// is made from the files of the plans folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::int64_t plan_api_version = 1;
inline constexpr std::size_t plan_name_limit = 60;  // characters, not bytes
inline constexpr std::size_t plan_tile_limit = 12;

// Succeeds when `value` is a valid plan; otherwise the first failure, as the sentence the page shows.
Result<void> plan_parse(const Json& value);

// One tile of a plan; `position` counts from 1.
Result<void> plan_tile_parse(const Json& tile, std::size_t position);

// The "{{name}}" placeholders of the tiles' prompt, title, branch and url, in order of first use,
// each once. Anything that is not a plan with a tile list has none.
std::vector<std::string> plan_fields(const Json& value);

// A placeholder name, once trimmed: 1 to 40 ASCII letters, digits, "-" and "_".
bool plan_field_name(std::string_view candidate);

// Whether a folder entry of this name is a plan file to list: valid UTF-8 and an extension of
// exactly "json" (".json" alone has no extension).
bool plan_file_listed(std::string_view name);

// The list entry of a plan file from its bytes: {file, name, tiles, fields, plan} for a valid
// plan, {file, error} for anything else.
Json plan_list_entry(std::string_view file, std::string_view bytes);

// The list entry of a plan file that could not be read, with the system's reason.
Json plan_list_unreadable(std::string_view file, std::string_view reason);

// Sorts by the plan's name, or the file name for an entry with an error, in Unicode lower case
// compared byte by byte; equal keys keep their order.
void plan_list_sort(std::vector<Json>& entries);

}  // namespace corvanta::core

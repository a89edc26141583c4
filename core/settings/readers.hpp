// Readers of the settings record shared by several subsystems: forgetting a deleted project,
// the two menu flags and a saved placement on a monitor.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

// The patch that removes `path`, and every path inside it, from the keys that hold project paths:
// the arrays pinned, hidden, recents, openProjects, createdProjects; the maps keyed by path
// projectStartup, studioLinks, studioDisplays; and the workspaces' lastProject and saved tiles.
// Holds only the keys that change, in that order; empty for an empty path.
Json settings_forget_project(const Json& settings, std::string_view path);

// True only when the key holds the JSON value true.
bool plugin_bar_hidden(const Json& settings);
bool activity_chip_hidden(const Json& settings);

struct DisplayPos {
    std::int64_t id = 0;  // a monitor, as the terminal windows number them
    double x = 0.0;
    double y = 0.0;
};

// Nothing unless `value` is an object. `id` is 0 unless it is an integer that fits 64 signed bits;
// `x` and `y` are 0.0 unless they are numbers.
std::optional<DisplayPos> display_pos_parse(const Json* value);

}  // namespace corvanta::core

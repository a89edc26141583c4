// The plans folder on disk: where it is, and the list entries of the plan files in it.
#pragma once

#include <filesystem>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::host {

// The "plans" folder of the application-data folder. Not created here: the first save makes it.
std::filesystem::path plans_dir();

// One entry per plan file directly in `folder` (links followed to regular files), sorted for the
// page. A folder that cannot be listed has none; a file that cannot be used is listed with its
// reason, so that it can still be seen and deleted.
std::vector<core::Json> plan_entries_read(const std::filesystem::path& folder);

}  // namespace corvanta::host

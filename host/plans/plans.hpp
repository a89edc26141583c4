// The plans folder on disk: where it is, the list entries of the plan files in it, and saving and
// deleting those files.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::host {

// The "plans" folder of the application-data folder. Not created here: the first save makes it.
std::filesystem::path plans_dir();

// One entry per plan file directly in `folder` (links followed to regular files), sorted for the
// page. A folder that cannot be listed has none; a file that cannot be used is listed with its
// reason, so that it can still be seen and deleted.
std::vector<core::Json> plan_entries_read(const std::filesystem::path& folder);

// The path of the plan file `file` in `folder`, or "\"{file}\" is not the name of a plan file".
core::Result<std::filesystem::path> plan_file_check(const std::filesystem::path& folder, std::string_view file);

// Writes the payload's plan into `folder` (made when missing): {ok: true, file} or {ok: false, error}.
// With "from", the file the plan was opened from is removed once the new one is written.
core::Json plan_save(const std::filesystem::path& folder, const core::Json& payload);

// Removes a plan file; one already gone counts as removed. {ok: true} or {ok: false, error}.
core::Json plan_delete(const std::filesystem::path& folder, std::string_view file);

}  // namespace corvanta::host

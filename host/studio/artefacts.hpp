// The scenario runner's two plain files below a project's ".corvanta": its helper file and its
// baseline record, read and written where no link can lead them elsewhere.
#pragma once

#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::host {

// Blocks on the disk. {exists, text}: a missing file is {exists false, text null}.
core::Result<core::Json> studio_artefact_read(const std::string& path);

// Blocks on the disk. Replaces the file atomically; {ok true}.
core::Result<core::Json> studio_artefact_write(const std::string& path, const std::string& text);

}  // namespace corvanta::host

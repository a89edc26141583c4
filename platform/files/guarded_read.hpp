// Reading a small file below a folder where no link may lead the reading elsewhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/base/result.hpp"

namespace corvanta::platform {

// Blocks on the disk. The file at the absolute `path`, reached from the folder `guarded` above it
// with every step below `guarded` (the file's name too) taken without following links. Nothing
// when the file or a folder on the way is not there; fails with a sentence when a link stands on
// the way, when what is there is not a regular file, when it holds more than `limit` bytes, or
// with the system's reason when it cannot be read.
core::Result<std::optional<std::string>> guarded_read(const std::string& path, const std::string& guarded,
                                                      std::size_t limit);

}  // namespace corvanta::platform

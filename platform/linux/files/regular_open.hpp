// Opening a file found on disk or named by a peer for reading: never through a link at the last
// component, never blocking on a FIFO or a device, and only a regular file.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "core/base/result.hpp"
#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

struct RegularFile {
    UniqueFd fd;
    struct stat info {};
};

core::Result<RegularFile> regular_file_open(const std::filesystem::path& path);

}  // namespace corvanta::platform

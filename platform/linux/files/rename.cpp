// A plain rename replaces an empty folder, or a file with a file; RENAME_NOREPLACE makes the kernel
// refuse instead, with no window between a check and the rename.
#include "platform/files/rename.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace corvanta::platform {

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

}  // namespace corvanta::platform

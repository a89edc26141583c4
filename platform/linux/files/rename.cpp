// A plain rename replaces an empty folder, or a file with a file; RENAME_NOREPLACE makes the kernel
// refuse instead, with no window between a check and the rename.
#include "platform/files/rename.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

#include <chrono>
#include <string>

#include "platform/base/error_text.hpp"

namespace corvanta::platform {

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

core::Result<std::filesystem::path> move_aside(const std::filesystem::path& path, std::string_view tag) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string stem = path.filename().string() + "." + std::string(tag) + "-" + std::to_string(seconds);
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::filesystem::path aside =
            path.parent_path() / (attempt == 1 ? stem : stem + "-" + std::to_string(attempt));
        const int error = rename_noreplace(path, aside);
        if (error == 0)
            return aside;
        if (error != EEXIST)
            return core::fail(os_error_text(error));
    }
    return core::fail(os_error_text(EEXIST));
}

}  // namespace corvanta::platform

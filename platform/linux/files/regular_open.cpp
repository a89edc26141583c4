/*
 * Opens a path without following a final link, retrying when interrupted, and hands back the
 * descriptor together with its fstat result.
 */
#include "platform/linux/files/regular_open.hpp"

#include <fcntl.h>

#include <cerrno>

#include "platform/linux/base/os_error.hpp"

namespace corvanta::platform {

core::Result<RegularFile> regular_file_open(const std::filesystem::path& path) {
    RegularFile file;
    do {
        file.fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    } while (!file.fd && errno == EINTR);
    if (!file.fd)
        return os_error();
    // Taken from the open descriptor, so `info` describes the file that was opened even if the
    // path is replaced meanwhile.
    if (::fstat(file.fd.get(), &file.info) < 0)
        return os_error();
    if (!S_ISREG(file.info.st_mode))
        return core::fail("not a regular file");
    return file;
}

}  // namespace corvanta::platform

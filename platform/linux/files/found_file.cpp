// Bounded reads of found files: the type is checked before the open, so that a device's own open
// never runs, and again on the open descriptor, which is what is read.
#include "platform/files/found_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

namespace {

constexpr std::size_t k_read_chunk = 64 * 1024;

core::Error not_regular() { return core::fail("not a regular file"); }

core::Error too_large(std::size_t cap) { return core::fail(fmt::format("larger than {} bytes", cap)); }

}  // namespace

core::Result<std::string> read_found_file(const std::filesystem::path& path, std::size_t cap, FoundLinks links) {
    const bool follow = links == FoundLinks::Follow;
    struct stat info {};
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) < 0)
        return os_error();
    if (S_ISLNK(info.st_mode))
        return os_error(ELOOP);
    if (!S_ISREG(info.st_mode))
        return not_regular();

    // Non-blocking, so that a FIFO put in the file's place since the check cannot hold the open.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
    UniqueFd file;
    do {
        file.reset(::open(path.c_str(), flags));
    } while (!file && errno == EINTR);
    if (!file)
        return os_error();
    if (::fstat(file.get(), &info) < 0)
        return os_error();
    if (!S_ISREG(info.st_mode))
        return not_regular();
    if (static_cast<std::uint64_t>(info.st_size) > cap)
        return too_large(cap);

    // The size is only a hint: the file may grow while it is read, and the cap holds regardless.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[k_read_chunk];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return os_error();
        if (got == 0)
            return bytes;
        if (bytes.size() + static_cast<std::size_t>(got) > cap)
            return too_large(cap);
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace corvanta::platform

// The crash log's writer runs inside fatal-signal handlers: fixed buffers and system calls only.
#include "platform/base/crash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvanta::platform {

namespace {

// mkdir for the folder and its ancestors, on a stack copy of the path; every error is ignored.
void folder_create(const char* folder) {
    char path[k_crash_path_capacity];
    const std::size_t length = std::strlen(folder);
    if (length >= sizeof path)
        return;
    std::memcpy(path, folder, length + 1);
    for (std::size_t i = 1; i < length; ++i) {
        if (path[i] != '/')
            continue;
        path[i] = '\0';
        ::mkdir(path, 0700);
        path[i] = '/';
    }
    ::mkdir(path, 0700);
}

}  // namespace

void crash_file_append(const char* folder, const char* path, const char* bytes, std::size_t size,
                       std::uint64_t limit) {
    folder_create(folder);
    struct stat info {};
    const bool too_large = ::stat(path, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > limit;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (too_large ? O_TRUNC : O_APPEND);
    const int fd = ::open(path, flags, 0600);
    if (fd < 0)
        return;
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

std::int64_t unix_seconds_now_signal_safe() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

}  // namespace corvanta::platform

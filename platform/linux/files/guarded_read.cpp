/*
 * Reads a regular file below a guarded folder, refusing symbolic links on the way down from it.
 * The guarded folder is opened first, then each folder under it relative to the one before, and
 * last the file itself, so a path already walked is not looked up again. A missing file or folder
 * gives an empty optional rather than an error, while an empty file gives an empty string.
 */
#include "platform/files/guarded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/base/error_text.hpp"
#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

namespace {

constexpr const char* k_link = "a symbolic link stands on the way to that file";

// Only words the error after a failed open; the refusal itself comes from O_NOFOLLOW in the openat
// calls.
bool is_link(int folder, const char* name) {
    struct stat status {};
    return fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

core::Result<std::optional<std::string>> guarded_read(const std::string& path, const std::string& guarded,
                                                      std::size_t limit) {
    const std::filesystem::path target(path), top(guarded);
    // Links in the guarded folder's own path are followed; the check starts with the steps below
    // it.
    UniqueFd folder(open(guarded.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<std::string>{};
        return core::fail(os_error_text(errno));
    }
    // For guarded "/a" and path "/a/b/c.txt" the only step is "b". A file directly in the guarded
    // folder gives the step ".", which reopens the same folder.
    for (const auto& step : target.parent_path().lexically_relative(top)) {
        const std::string name = step.string();
        UniqueFd next(openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int code = errno;
            // Asked before the codes are sorted, since opening a link with O_DIRECTORY and
            // O_NOFOLLOW can fail with ENOTDIR, which would otherwise pass for a missing file.
            if (is_link(folder.get(), name.c_str()))
                return core::fail(k_link);
            if (code == ENOENT || code == ENOTDIR)
                return std::optional<std::string>{};
            return core::fail(os_error_text(code));
        }
        folder = std::move(next);
    }
    const std::string name = target.filename().string();
    // Never blocks on a FIFO put in the file's place.
    UniqueFd file(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        const int code = errno;
        if (is_link(folder.get(), name.c_str()))
            return core::fail(k_link);
        if (code == ENOENT)
            return std::optional<std::string>{};
        return core::fail(os_error_text(code));
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0)
        return core::fail(os_error_text(errno));
    // A non-blocking open of a FIFO for reading succeeds, so the type still has to be checked
    // before reading.
    if (!S_ISREG(info.st_mode))
        return core::fail("that is not a regular file");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(os_error_text(errno));
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Counted as read, since the file may grow after it was looked at.
        if (bytes.size() > limit)
            return core::fail("that file is larger than " + std::to_string(limit) + " bytes");
    }
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace corvanta::platform

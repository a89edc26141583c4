// Files that matter are replaced whole: a reader sees the old bytes or the new, never a mixture.
#include "platform/files/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "platform/linux/base/os_error.hpp"

namespace corvanta::platform {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Close errors matter for written files: some file systems report a failed write only here.
    int close() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

core::Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return os_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

core::Result<void> write_temporary(const std::filesystem::path& temporary, std::string_view bytes,
                                   unsigned mode) {
    FileDescriptor fd(::open(temporary.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                             static_cast<mode_t>(mode)));
    if (fd.get() < 0)
        return os_error();
    if (auto written = write_all(fd.get(), bytes); !written)
        return written;
    if (::fsync(fd.get()) != 0)
        return os_error();
    if (fd.close() != 0)
        return os_error();
    return {};
}

void fsync_folder(const std::filesystem::path& folder) {
    // Makes the rename itself durable; file systems that cannot sync a folder are no failure.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

std::uint64_t wall_clock_nanoseconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

}  // namespace

core::Result<void> create_private_dirs(const std::filesystem::path& folder) {
    if (folder.empty())
        return {};
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) == 0)
            continue;
        const int error = errno;
        struct stat info {};
        if (error == EEXIST || error == EACCES || error == EROFS) {
            // An existing folder (or a link to one) on the way is fine, even where we may not write.
            if (::stat(prefix.c_str(), &info) == 0) {
                if (S_ISDIR(info.st_mode))
                    continue;
                return os_error(ENOTDIR);
            }
        }
        return os_error(error);
    }
    return {};
}

core::Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                unsigned mode) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (auto created = create_private_dirs(folder); !created)
        return created;

    const std::string name = path.has_filename() ? path.filename().string() : std::string();
    const std::filesystem::path temporary =
        folder / fmt::format(".{}.{}.{}.tmp", name, ::getpid(), wall_clock_nanoseconds());

    core::Result<void> written = write_temporary(temporary, bytes, mode);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
        written = os_error();
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    fsync_folder(folder);
    return {};
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    auto bytes = read_file_or_reason(path);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

core::Result<std::string> read_file_or_reason(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return os_error();
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return os_error();
        }
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec),
                     static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace corvanta::platform

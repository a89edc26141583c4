// Files that matter are replaced whole: a reader sees the old bytes or the new, never a mixture.
#include "platform/files/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>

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

// The owner and mode of a file being replaced, which its new version takes over.
struct KeptAttributes {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

core::Result<void> write_temporary(const std::filesystem::path& temporary, std::string_view bytes,
                                   unsigned mode, const std::optional<KeptAttributes>& kept) {
    FileDescriptor fd(::open(temporary.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                             static_cast<mode_t>(mode)));
    if (fd.get() < 0)
        return os_error();
    if (kept) {
        // Only a privileged writer can give the file back to another owner; others keep theirs.
        if (kept->uid != ::geteuid() || kept->gid != ::getegid())
            (void)::fchown(fd.get(), kept->uid, kept->gid);
        if (::fchmod(fd.get(), kept->mode) != 0)
            return os_error();
    }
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

// Strictly increasing within the process: two threads writing the same file in the same
// nanosecond would otherwise share one temporary file.
std::uint64_t wall_clock_nanoseconds() {
    static std::atomic<std::uint64_t> last{0};
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    std::uint64_t now = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    std::uint64_t seen = last.load();
    while (!last.compare_exchange_weak(seen, std::max(now, seen + 1)))
        ;
    return std::max(now, seen + 1);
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

namespace {

enum class Placement { Replace, OnlyNew };

// False when OnlyNew found the name taken.
core::Result<bool> write_placed(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                                const std::optional<KeptAttributes>& kept, Placement placement) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (auto created = create_private_dirs(folder); !created)
        return core::fail(created.error());

    const std::filesystem::path temporary = temporary_beside(path);

    core::Result<void> written = write_temporary(temporary, bytes, mode, kept);
    bool placed = true;
    if (written && placement == Placement::Replace) {
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            written = os_error();
    } else if (written) {
        // link() never replaces: the name is taken whole or not at all.
        if (::link(temporary.c_str(), path.c_str()) != 0) {
            if (errno == EEXIST)
                placed = false;
            else
                written = os_error();
        }
        ::unlink(temporary.c_str());
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return core::fail(written.error());
    }
    if (placed)
        fsync_folder(folder);
    return placed;
}

// Digits only, no sign, no leading "+": the fields of a temporary file's name.
template <typename Number>
std::optional<Number> decimal(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || text[0] == '-')
        return std::nullopt;
    return value;
}

// The process that wrote ".{name}.{pid}.{nanoseconds}.tmp", when `file` is such a name.
std::optional<pid_t> temporary_writer(std::string_view file, std::string_view name) {
    const std::string prefix = "." + std::string(name) + ".";
    constexpr std::string_view suffix = ".tmp";
    if (file.size() <= prefix.size() + suffix.size() || !file.starts_with(prefix) || !file.ends_with(suffix))
        return std::nullopt;
    const std::string_view fields = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    const std::size_t dot = fields.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const auto pid = decimal<pid_t>(fields.substr(0, dot));
    if (!pid || *pid <= 0 || !decimal<std::uint64_t>(fields.substr(dot + 1)))
        return std::nullopt;
    return pid;
}

}  // namespace

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string name = path.has_filename() ? path.filename().string() : std::string();
    return folder / fmt::format(".{}.{}.{}.tmp", name, ::getpid(), wall_clock_nanoseconds());
}

core::Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                unsigned mode, LinkRule links) {
    std::optional<KeptAttributes> kept;
    std::filesystem::path target = path;
    if (links == LinkRule::WriteThrough) {
        target = CORVANTA_TRY(links_resolve(path));
        struct stat info {};
        if (target != path && ::stat(target.c_str(), &info) == 0)
            kept = KeptAttributes{info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
    }
    auto placed = write_placed(target, bytes, mode, kept, Placement::Replace);
    if (!placed)
        return core::fail(placed.error());
    return {};
}

core::Result<bool> write_atomic_new(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
    return write_placed(path, bytes, mode, std::nullopt, Placement::OnlyNew);
}

core::Result<std::filesystem::path> links_resolve(const std::filesystem::path& path) {
    // The kernel's own limit on links followed in one lookup.
    constexpr int max_links = 40;
    std::filesystem::path current = path;
    for (int followed = 0; followed <= max_links; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return current;
            return os_error();
        }
        if (!S_ISLNK(info.st_mode))
            return current;
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error)
            return os_error(error.value());
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return os_error(ELOOP);
}

std::vector<std::filesystem::path> temporaries_remove_stale(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> removed;
    if (!path.has_filename())
        return removed;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string name = path.filename().string();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto writer = temporary_writer(entry.path().filename().string(), name);
        if (!writer)
            continue;
        // EPERM: a process of another user lives under that number; only ESRCH says it is gone.
        if (::kill(*writer, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            removed.push_back(entry.path());
    }
    return removed;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    auto bytes = read_file_or_reason(path);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

namespace {

core::Result<std::string> read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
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

}  // namespace

core::Result<std::string> read_file_or_reason(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return os_error();
    return read_all(fd.get());
}

OwnFileRead read_own_file(const std::filesystem::path& path) {
    using Found = OwnFileRead::Found;
    // Non-blocking: a pipe or a device put in the file's place must not hold start-up.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {Found::Missing, {}, {}};
        return {Found::Unreadable, {}, os_error_text(errno)};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return {Found::Unreadable, {}, os_error_text(errno)};
    if (S_ISDIR(info.st_mode))
        return {Found::Unreadable, {}, os_error_text(EISDIR)};
    if (!S_ISREG(info.st_mode))
        return {Found::Unreadable, {}, "it is not a regular file"};
    auto bytes = read_all(fd.get());
    if (!bytes)
        return {Found::Unreadable, {}, bytes.error()};
    return {Found::Bytes, std::move(bytes).value(), {}};
}

core::Result<std::optional<FileIdentity>> file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<FileIdentity>();
        return os_error();
    }
    return std::optional<FileIdentity>(FileIdentity{
        .device = static_cast<std::uint64_t>(info.st_dev),
        .inode = static_cast<std::uint64_t>(info.st_ino),
        .size = static_cast<std::uint64_t>(info.st_size),
        .mtime_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec),
        .mtime_nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec),
        .uid = static_cast<unsigned>(info.st_uid),
        .gid = static_cast<unsigned>(info.st_gid),
        .mode = static_cast<unsigned>(info.st_mode & 07777),
    });
}

namespace {

// Creates the file (never opening one that is there), so the caller knows it may remove it.
core::Result<void> write_created(const std::filesystem::path& path, std::string_view bytes, const FileOwner& owner,
                                 bool& created) {
    created = false;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM)
        return os_error();
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        return os_error();
    created = true;
    if (owner.ids && (owner.ids->first != ::geteuid() || owner.ids->second != ::getegid()))
        (void)::fchown(fd.get(), owner.ids->first, owner.ids->second);
    if (::fchmod(fd.get(), static_cast<mode_t>(owner.mode)) != 0)
        return os_error();
    if (auto written = write_all(fd.get(), bytes); !written)
        return written;
    if (::fsync(fd.get()) != 0)
        return os_error();
    if (fd.close() != 0)
        return os_error();
    return {};
}

}  // namespace

core::Result<void> write_fresh(const std::filesystem::path& path, std::string_view bytes, const FileOwner& owner) {
    bool created = false;
    auto written = write_created(path, bytes, owner, created);
    if (!written && created)
        ::unlink(path.c_str());
    return written;
}

core::Result<bool> write_replacing(const std::filesystem::path& target, const std::filesystem::path& temporary,
                                   std::string_view bytes, const FileOwner& owner,
                                   const std::function<bool()>& go_on) {
    bool created = false;
    auto written = write_created(temporary, bytes, owner, created);
    if (!written) {
        if (created)
            ::unlink(temporary.c_str());
        return core::fail(written.error());
    }
    if (go_on && !go_on()) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return os_error(error);
    }
    fsync_folder(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
    return true;
}

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

core::Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& file) {
    // Close-on-exec: a child that inherited the descriptor would hold the lock after we end.
    FileLock lock(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.m_fd < 0)
        return os_error();
    while (::flock(lock.m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::optional<FileLock>();
        if (errno != EINTR)
            return os_error();
    }
    return std::optional<FileLock>(std::move(lock));
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec),
                     static_cast<std::uint64_t>(info.st_size), S_ISREG(info.st_mode)};
}

core::Result<bool> write_exclusive(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST)
            return false;
        return os_error();
    }
    core::Result<void> written = [&]() -> core::Result<void> {
        if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0)
            return os_error();
        if (auto all = write_all(fd.get(), bytes); !all)
            return all;
        if (::fsync(fd.get()) != 0)
            return os_error();
        if (fd.close() != 0)
            return os_error();
        return {};
    }();
    if (!written) {
        ::unlink(path.c_str());
        return core::fail(written.error());
    }
    fsync_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    return true;
}

core::Result<void> name_remove(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0)
        return os_error();
    return {};
}

}  // namespace corvanta::platform

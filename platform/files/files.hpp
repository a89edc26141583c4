// Files that matter: atomic replacement with fsync, private folders, whole-file reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::platform {

// Creates the folder and its missing ancestors; folders it creates get mode 0700.
core::Result<void> create_private_dirs(const std::filesystem::path& folder);

enum class LinkRule {
    Replace,       // a link at the path is replaced by the new file
    WriteThrough,  // the file a link leads to is replaced in its own folder, keeping its mode; the link stays
};

// Temporary ".{name}.{pid}.{nanoseconds}.tmp" in the same folder, written, fsynced, renamed over
// the path, then the folder fsynced. A failed write or rename removes the temporary file.
core::Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                unsigned mode = 0600, LinkRule links = LinkRule::Replace);

// Written the same way, but only under a name nobody has taken: false, and nothing written,
// when the path exists.
core::Result<bool> write_atomic_new(const std::filesystem::path& path, std::string_view bytes,
                                    unsigned mode = 0600);

// The name `write_atomic` gives its temporary file for `path`, unique within the process.
std::filesystem::path temporary_beside(const std::filesystem::path& path);

// The path with every link at its end followed (relative links read from the link's folder);
// a path that is no link, or leads to nothing yet, is given as it is.
core::Result<std::filesystem::path> links_resolve(const std::filesystem::path& path);

// Removes the temporary files of `write_atomic` for this path whose writing process has ended
// (a crash between write and rename); those of a running process are left. Gives the names removed.
std::vector<std::filesystem::path> temporaries_remove_stale(const std::filesystem::path& path);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The whole file, or the system's reason why it cannot be read.
core::Result<std::string> read_file_or_reason(const std::filesystem::path& path);

// Reading a file of our own, telling a file that is not there from one that is there but
// cannot be read (no permission, an I/O error, a folder or a device in its place).
struct OwnFileRead {
    enum class Found { Bytes, Missing, Unreadable };
    Found found = Found::Missing;
    std::string bytes;   // Bytes
    std::string reason;  // Unreadable: the system's reason
};
OwnFileRead read_own_file(const std::filesystem::path& path);

// An exclusive advisory lock on a file, held while the object lives; the system lets go of it
// however the process ends. The file is created 0600 when missing.
class FileLock {
public:
    // Nothing when another holder has it.
    static core::Result<std::optional<FileLock>> try_take(const std::filesystem::path& file);
    FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

struct FileStamp {
    std::int64_t mtime_seconds = 0;  // last write, since 1970 UTC (negative before)
    std::uint32_t mtime_nanoseconds = 0;
    std::uint64_t size = 0;
    bool regular = false;  // a regular file, not a folder, FIFO, socket or device
};

// Last-write time and size, following links; nothing when the path cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Which file a path leads to (links followed) and the size and last write that tell whether
// someone rewrote it since, with the owner and permission bits a replacement takes over.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_seconds = 0;
    std::uint32_t mtime_nanoseconds = 0;
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;  // permission bits only
    bool operator==(const FileIdentity&) const = default;
};

// Nothing when nothing is at the path; the system's reason when its metadata cannot be read.
core::Result<std::optional<FileIdentity>> file_identity(const std::filesystem::path& path);

// The mode a written file gets exactly (no umask), and the owner it is given back to when the
// writer may do that.
struct FileOwner {
    unsigned mode = 0600;
    std::optional<std::pair<unsigned, unsigned>> ids;  // uid, gid
};

// `bytes` as a new file at `path`, fsynced. A file or link already there is unlinked first, so
// neither a link nor a second name of another file is ever written through.
core::Result<void> write_fresh(const std::filesystem::path& path, std::string_view bytes, const FileOwner& owner);

// Writes `bytes` to `temporary` as `write_fresh` does, then asks `go_on`; when it agrees, renames
// the temporary file over `target` and fsyncs the folder. A failure or a refusal removes the
// temporary file; false for a refusal.
core::Result<bool> write_replacing(const std::filesystem::path& target, const std::filesystem::path& temporary,
                                   std::string_view bytes, const FileOwner& owner,
                                   const std::function<bool()>& go_on);

// `bytes` as a new file made at `path` itself (never through a link, never over anything there),
// with exactly `mode`, written whole and fsynced, then the folder fsynced. False, and nothing
// written, when the name is taken; a failed write removes the file it made.
core::Result<bool> write_exclusive(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

// Removes the name: a file, or a link itself, never a folder or what a link leads to.
core::Result<void> name_remove(const std::filesystem::path& path);

// Removes the folder `target`, which lies strictly inside `root` (both canonical), with all it
// holds, reaching it from `root` one component at a time; links are removed, never followed.
core::Result<void> remove_folder_inside(const std::filesystem::path& root, const std::filesystem::path& target);

}  // namespace corvanta::platform

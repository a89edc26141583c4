// Folder listings with statx on each entry relative to the open folder, links not followed.
#include "platform/files/folder_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/linux/base/os_error.hpp"

namespace corvanta::platform {

namespace {

EntryKind kind_of(unsigned mode) {
    if (S_ISLNK(mode))
        return EntryKind::Link;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISREG(mode))
        return EntryKind::File;
    // Sockets, FIFOs and device nodes end up here.
    return EntryKind::Other;
}

// Times before 1970 become 0, and the part below a millisecond is cut off: 2 s and 345678901 ns
// give 2345.
std::int64_t ms_since_1970(const struct statx_timestamp& stamp) {
    if (stamp.tv_sec < 0)
        return 0;
    return stamp.tv_sec * 1000 + stamp.tv_nsec / 1'000'000;
}

}  // namespace

core::Result<std::vector<FolderEntry>> folder_list(const std::filesystem::path& folder) {
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return os_error();
    // On success the stream owns the descriptor and closedir closes it, while `fd` stays usable
    // for statx below. On failure the pointer is null and its deleter does not run, so the
    // descriptor has to be closed by hand.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
    if (!listing) {
        auto error = os_error();
        ::close(fd);
        return error;
    }
    std::vector<FolderEntry> entries;
    while (dirent* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct statx info {};
        // An entry that cannot be examined, such as one deleted since readdir returned it, is left
        // out and the listing goes on.
        if (::statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                    &info) < 0)
            continue;
        entries.push_back({std::string(name), kind_of(info.stx_mode), info.stx_size, ms_since_1970(info.stx_mtime)});
    }
    return entries;
}

// Follows links, so a link to a folder counts as a folder here, while folder_list reports the same
// entry as a Link. A failing stat gives false.
bool folder_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace corvanta::platform

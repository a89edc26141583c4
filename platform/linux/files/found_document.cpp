// The document is judged by the descriptor it is read from, so that a file swapped in after a
// check is never the one read, and nothing the path names can hold the reading thread.
#include "platform/files/found_document.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/error_text.hpp"
#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

namespace {

// The mode keeps only the permission, set-id and sticky bits: 0100644 becomes 0644, as the file
// type is tested separately by the callers.
FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{
        .device = static_cast<std::uint64_t>(info.st_dev),
        .inode = static_cast<std::uint64_t>(info.st_ino),
        .size = static_cast<std::uint64_t>(info.st_size),
        .mtime_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec),
        .mtime_nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec),
        .uid = static_cast<unsigned>(info.st_uid),
        .gid = static_cast<unsigned>(info.st_gid),
        .mode = static_cast<unsigned>(info.st_mode & 07777),
    };
}

// For outcomes that carry no content: the other fields keep their defaults unless the caller fills
// them in.
FoundDocument found(FoundDocument::Found kind) {
    FoundDocument document;
    document.found = kind;
    return document;
}

}  // namespace

// A file of exactly `cap` bytes is still accepted. Content is handed back only with Found::Bytes;
// the later failures clear whatever was read so far but keep the identity.
FoundDocument found_document_read(const std::filesystem::path& path, std::size_t cap) {
    using Found = FoundDocument::Found;
    UniqueFd file;
    do {
        file.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    } while (!file && errno == EINTR);
    if (!file) {
        // Saved at once, because the stat that follows may overwrite errno and the reason must
        // describe the failed open.
        const int error = errno;
        struct stat info {};
        if (error == ENOENT || error == ENOTDIR || ::stat(path.c_str(), &info) != 0)
            return found(Found::Missing);
        // Some non-regular entries fail to open at all, a Unix socket with ENXIO for one, and are
        // told apart here from a regular file that may not be read.
        if (!S_ISREG(info.st_mode))
            return found(Found::NotRegular);
        FoundDocument document = found(Found::Unreadable);
        document.identity = identity_of(info);
        document.reason = os_error_text(error);
        return document;
    }

    // From here on the facts come from the descriptor, not the path, so they describe the very
    // file whose bytes are read.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return found(Found::Missing);
    if (!S_ISREG(info.st_mode))
        return found(Found::NotRegular);
    FoundDocument document;
    document.identity = identity_of(info);
    if (document.identity.size > cap) {
        document.found = Found::TooLarge;
        return document;
    }

    // The size is a hint: a file that grows while it is read still stops at the cap.
    document.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            document.found = Found::Unreadable;
            document.reason = os_error_text(errno);
            document.bytes.clear();
            return document;
        }
        if (got == 0)
            break;
        // Tested before appending, so the kept bytes never exceed the cap. With a cap of 100000, a
        // first read of 65536 fits, and a second of 40000 makes 105536 and is refused.
        if (document.bytes.size() + static_cast<std::size_t>(got) > cap) {
            document.found = Found::TooLarge;
            // The size seen so far replaces the one from fstat, which was within the cap; the file
            // itself may be longer still.
            document.identity.size = document.bytes.size() + static_cast<std::size_t>(got);
            document.bytes.clear();
            return document;
        }
        document.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    document.found = Found::Bytes;
    return document;
}

}  // namespace corvanta::platform

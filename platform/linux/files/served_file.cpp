// The path check reads the open descriptor's own name from /proc: O_NOFOLLOW covers only the last
// component, and a check of the path before the open would race the swap it guards against.
#include "platform/files/served_file.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"
#include "platform/linux/files/regular_open.hpp"

namespace corvanta::platform {

namespace {

// Opens a file for serving and hands out its bytes by offset, either into memory or straight to a
// socket. ServedFile::open takes a descriptor from regular_file_open, has its /proc name compared
// with the requested path, and only then moves it into the object. A path reached through a linked
// folder, or one that is not written in absolute form, therefore fails to match. The object owns
// that descriptor until it is moved from or destroyed.
bool opened_as(int fd, const std::string& path) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::array<char, PATH_MAX + 1> name{};
    const ssize_t got = ::readlink(link.c_str(), name.data(), name.size());
    // readlink cuts a long name silently, so a result that fills the buffer counts as a mismatch.
    if (got < 0 || static_cast<std::size_t>(got) >= name.size())
        return false;
    return std::string_view(name.data(), static_cast<std::size_t>(got)) == path;
}

}  // namespace

core::Result<ServedFile> ServedFile::open(const std::string& path) {
    RegularFile file = CORVANTA_TRY(regular_file_open(path));
    // On a mismatch the descriptor still belongs to `file`, which closes it on return; release()
    // below passes that duty to the ServedFile.
    if (!opened_as(file.fd.get(), path))
        return core::fail("not the file that was admitted");
    return ServedFile(file.fd.release(), static_cast<std::uint64_t>(file.info.st_size));
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
ServedFile::ServedFile(ServedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size) {}

ServedFile& ServedFile::operator=(ServedFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

ServedFile::~ServedFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Leaves the descriptor's own position alone, so calls need no order. The result may be less than
// `size`, and is 0 at the end of the file.
core::Result<std::size_t> ServedFile::read_at(std::uint64_t offset, char* into, std::size_t size) const {
    for (;;) {
        const ssize_t got = ::pread(m_fd, into, size, static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return os_error();
    }
}

// Returns how much went out, which may be less than `count` when the socket fills. If 100 bytes
// are asked for at offset 500 and 60 fit, the result is 60 and the caller continues at 560.
core::Result<std::size_t> ServedFile::send_to(int socket, std::uint64_t offset, std::size_t count) const {
    std::size_t sent = 0;
    while (sent < count) {
        auto at = static_cast<off_t>(offset + sent);
        const ssize_t went = ::sendfile(socket, m_fd, &at, count - sent);
        if (went > 0) {
            sent += static_cast<std::size_t>(went);
            continue;
        }
        // Nothing was sent although bytes were still due, so the file is now shorter than the
        // range asked for; looping on would never end.
        if (went == 0)
            return core::fail("the file ended before its last byte was sent");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        return os_error();
    }
    return sent;
}

}  // namespace corvanta::platform

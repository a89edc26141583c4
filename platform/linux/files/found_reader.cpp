// The type is checked on the open descriptor: the listing that named the file may be stale, and
// a FIFO put in its place must not hold the open or the reads.
#include "platform/files/found_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"
#include "platform/linux/files/regular_open.hpp"

namespace corvanta::platform {

core::Result<FoundReader> FoundReader::open(const std::filesystem::path& path, std::uint64_t offset) {
    RegularFile file = CORVANTA_TRY(regular_file_open(path));
    if (offset > 0 && ::lseek(file.fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
        return os_error();
    return FoundReader(file.fd.release());
}

FoundReader::FoundReader(FoundReader&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FoundReader& FoundReader::operator=(FoundReader&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FoundReader::~FoundReader() {
    if (m_fd >= 0)
        ::close(m_fd);
}

core::Result<std::size_t> FoundReader::read(char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(m_fd, into, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return os_error();
    }
}

}  // namespace corvanta::platform

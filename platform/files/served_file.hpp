// A file opened to be served to a window: only the very file a path was admitted as, read in
// chunks as the reader takes them, never whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/result.hpp"

namespace corvanta::platform {

class ServedFile {
public:
    // Opens without following a link in the last component and without waiting on what the path
    // names; fails for anything but a regular file, and when the opened file's own path differs
    // from `path` (a folder on the way swapped for a link, or the file replaced since it was
    // admitted).
    static core::Result<ServedFile> open(const std::string& path);

    ServedFile(ServedFile&& other) noexcept;
    ServedFile& operator=(ServedFile&& other) noexcept;
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;
    ~ServedFile();

    // The size when it was opened.
    std::uint64_t size() const { return m_size; }

    // Bytes read at `offset` into `into`, 0 at the end of the file. Blocks on the disk.
    core::Result<std::size_t> read_at(std::uint64_t offset, char* into, std::size_t size) const;

    // Sends bytes from `offset` on, at most `count`, to the non-blocking socket `socket` until it
    // is full: how many went, 0 when the socket took none. Fails on a socket error and when the
    // file ends first (it was cut short while being served). Blocks on the disk.
    core::Result<std::size_t> send_to(int socket, std::uint64_t offset, std::size_t count) const;

private:
    ServedFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

}  // namespace corvanta::platform

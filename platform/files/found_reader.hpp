// Streaming reads of a file someone else writes (an agent's transcript): opened only when it is a
// regular file reached without a link, never waited on, read from an offset in the caller's chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/base/result.hpp"

namespace corvanta::platform {

class FoundReader {
public:
    // Fails with the system's reason, or "not a regular file" for a FIFO, socket, device or folder
    // found at the path when it is opened.
    static core::Result<FoundReader> open(const std::filesystem::path& path, std::uint64_t offset);

    FoundReader(FoundReader&& other) noexcept;
    FoundReader& operator=(FoundReader&& other) noexcept;
    FoundReader(const FoundReader&) = delete;
    FoundReader& operator=(const FoundReader&) = delete;
    ~FoundReader();

    // Bytes read into `into`, 0 at the end of the file; an interrupted read is retried.
    core::Result<std::size_t> read(char* into, std::size_t size);

private:
    explicit FoundReader(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace corvanta::platform

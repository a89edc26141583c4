// Reading a document someone may have replaced with anything: links followed, opened without
// waiting (a FIFO named x.md answers at once), and described by the descriptor that is read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/files/files.hpp"

namespace corvanta::platform {

struct FoundDocument {
    enum class Found {
        Bytes,
        Missing,     // nothing at the path, or its metadata cannot be read
        NotRegular,  // a folder, FIFO, socket or device
        TooLarge,    // larger than the cap: `identity.size` says how large
        Unreadable,  // `reason` says why
    };
    Found found = Found::Missing;
    std::string bytes;
    FileIdentity identity;  // of the file read (all but Missing and NotRegular)
    std::string reason;
};

FoundDocument found_document_read(const std::filesystem::path& path, std::size_t cap);

}  // namespace corvanta::platform

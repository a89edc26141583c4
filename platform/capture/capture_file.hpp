// Writing a capture file where a link cannot lead it elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::platform {

struct CaptureFileFailure {
    enum class Kind {
        Link,    // a link stands on the way (or at the file's name)
        Folder,  // a folder could not be made or entered: `where` is its path
        File,    // the file could not be written: `where` is the path
    };
    Kind kind = Kind::File;
    std::string where;
    std::string reason;  // the system's sentence
};

// Blocks on the disk. Writes `bytes` at the absolute `path` atomically (a temporary file beside
// it, fsynced, renamed over the name, the folder fsynced). `guarded` is a folder above the file:
// it and its ancestors are made when missing as the system finds them, while every folder below
// it is entered without following links and made when missing. Nothing when written.
std::optional<CaptureFileFailure> capture_file_write(const std::string& path, const std::string& guarded,
                                                     std::string_view bytes);

}  // namespace corvanta::platform

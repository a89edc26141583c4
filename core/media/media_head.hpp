// What an answer that serves a file of the asset scope says before its body, and which bytes
// follow: the same for the asset scheme and the media endpoint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta::core {

struct MediaHead {
    int status = 200;
    std::string mime;  // the Content-Type; empty when the answer has no body to type
    std::vector<std::pair<std::string, std::string>> headers;  // after the Content-Type, in order
    std::uint64_t offset = 0;  // the first byte of the body in the file
    std::uint64_t length = 0;  // the body's bytes
};

// 200 with the whole file, 206 with one range and its Content-Range, or 416 with
// "Content-Range: bytes */size" and no body (`byte_range_read`).
MediaHead media_head(std::string_view path, std::uint64_t size, std::optional<std::string_view> range);

// The one answer for a file that is not served, whatever the reason: nothing says why.
MediaHead media_not_found();

}  // namespace corvanta::core

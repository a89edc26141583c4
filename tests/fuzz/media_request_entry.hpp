// One input for the media endpoint's readers of outside text, the Range header and the address,
// shared by the libFuzzer target and the unit test that replays seeds and their mutations. A
// fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/media/byte_range.hpp"
#include "core/media/media_head.hpp"
#include "core/media/media_request.hpp"

namespace corvanta::fuzz {

inline void media_range_check(std::string_view header, std::uint64_t size) {
    const core::ByteRangeAnswer span = core::byte_range_read(header, size);
    switch (span.kind) {
    case core::ByteRangeAnswer::Kind::Whole:
        if (span.first != 0 || span.length != size)
            std::abort();
        break;
    case core::ByteRangeAnswer::Kind::Partial:
        if (span.length == 0 || span.first >= size || span.length > size - span.first)
            std::abort();
        break;
    case core::ByteRangeAnswer::Kind::Unsatisfiable:
        if (span.length != 0)
            std::abort();
        break;
    }
    // The head promises exactly the bytes the range selected.
    const core::MediaHead head = core::media_head("/f.mp4", size, header);
    if (head.length != span.length || head.headers.size() < 2 || head.headers[1].first != "Content-Length" ||
        head.headers[1].second != std::to_string(head.length))
        std::abort();
}

inline int media_request_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::uint64_t file_size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100}, ~std::uint64_t{0}})
        media_range_check(bytes, file_size);
    if (const auto target = core::media_target_read(bytes)) {
        if (target->key.empty() || target->key.find('/') != std::string::npos || !target->path.starts_with('/') ||
            target->path.find('\0') != std::string::npos)
            std::abort();
        // What the pages would make of the same file reads back as it.
        const auto again = core::media_target_read(core::media_target_make(target->key, target->path));
        if (!again || again->key != target->key || again->path != target->path)
            std::abort();
    }
    return 0;
}

}  // namespace corvanta::fuzz

// One input for the readers of a page's plugin-asset request, the handle in the path and the
// Range header, and the media endpoint's named form, shared by the unit test that replays seeds and
// their mutations and a libFuzzer target. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "core/media/media_request.hpp"
#include "core/plugins/asset_names.hpp"
#include "core/plugins/asset_request.hpp"

namespace corvanta::fuzz {

inline void plugin_asset_head_check(std::optional<core::AssetRange> range, std::uint64_t size) {
    const core::MediaHead head = core::asset_answer_head("video/mp4", size, range);
    if (head.status == 416) {
        if (!range || range->start < size || head.length != 0)
            std::abort();
        return;
    }
    if (head.length > core::asset_chunk_limit || head.offset > size || head.length > size - head.offset)
        std::abort();
    if (head.headers.size() < 2 || head.headers[1].second != std::to_string(head.length))
        std::abort();
    // A whole answer is only ever the whole asset.
    if (head.status == 200 && (range || head.offset != 0 || head.length != size))
        std::abort();
    if (range && (head.offset != range->start || head.status != 206 || head.length == 0))
        std::abort();
}

inline int plugin_asset_request_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto handle = core::asset_handle_from_path(bytes); handle && !core::asset_handle_valid(*handle))
        std::abort();
    const auto range = core::asset_range_read(bytes);
    if (range && range->end && *range->end < range->start)
        std::abort();
    for (std::uint64_t asset_size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100}, std::uint64_t{10'485'760},
                                     std::numeric_limits<std::uint64_t>::max()})
        plugin_asset_head_check(range, asset_size);
    if (const auto named = core::media_named_read(bytes);
        named && (named->path.size() < 2 || named->path[0] != '/' || named->path.find('/', 1) != std::string::npos))
        std::abort();
    return 0;
}

}  // namespace corvanta::fuzz

// A page's request for a plugin asset: the handle its path names, the one byte range it may ask
// for, and what the answer says before its body and which bytes follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/media/media_head.hpp"

namespace corvanta::core {

// At most this much goes in one answer; a longer asset is read by the range requests that follow.
inline constexpr std::uint64_t asset_chunk_limit = 4'194'304;

inline constexpr std::string_view k_asset_cache_control = "private, max-age=31536000, immutable";

// Leading "/" skipped, then strict percent-decoding; nothing unless what is left is valid UTF-8
// and meets the handle rule (so a path with a second "/" names none). The query is not part of
// `path`.
std::optional<std::string> asset_handle_from_path(std::string_view path);

struct AssetRange {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end;  // inclusive; none for an open-ended range
    bool operator==(const AssetRange&) const = default;
};

// "bytes=a-b" or "bytes=a-" (lower-case unit, white space allowed around the numbers, one "+"
// allowed before a number). Nothing for a value with anything but visible ASCII, spaces and tabs,
// several ranges, a suffix range, a number too large for 64 bits or an end before the start.
std::optional<AssetRange> asset_range_read(std::string_view header);

// 200 with the whole asset, or 206 with Content-Range when a range was asked for or the body stops
// short of the end; never more than `limit` bytes. A range starting at or past the end is 416 with
// "Content-Range: bytes */size" and no body.
MediaHead asset_answer_head(std::string_view mime, std::uint64_t size, std::optional<AssetRange> range,
                            std::uint64_t limit = asset_chunk_limit);

// 400, 404 and 500 carry no header and no body.
MediaHead asset_answer_plain(int status);

}  // namespace corvanta::core

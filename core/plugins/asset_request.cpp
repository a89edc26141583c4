/*
 * Turns a page's request for a plugin asset into what an answer needs: a handle from the path, a
 * byte range from the header text, then a status, headers, offset and length for the body. The two
 * readers return nothing on bad input and give no reason. A range is read without knowing the
 * asset's size, so only the answer head compares the two. The functions share no state and read no
 * file themselves.
 */
#include "core/plugins/asset_request.hpp"

#include <algorithm>
#include <limits>

#include "core/base/ascii.hpp"
#include "core/base/percent.hpp"
#include "core/base/utf8.hpp"
#include "core/plugins/asset_names.hpp"

namespace corvanta::core {

namespace {

std::string_view blank_trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Digits after at most one "+"; nothing when empty, anything else, or too large for 64 bits.
std::optional<std::uint64_t> number_read(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        if (!ascii_digit(c))
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the sum cannot wrap. With 1844674407370955161 read so far,
        // a next digit 5 gives exactly the largest value and passes, while a 6 is refused.
        if (value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::string> asset_handle_from_path(std::string_view path) {
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (path.empty())
        return std::nullopt;
    auto decoded = percent_decode_strict(path);
    // The checks run on the decoded text, so a "%2F" is judged as the "/" it stands for and fails
    // the handle rule.
    if (!decoded || !utf8_valid(*decoded) || !asset_handle_valid(*decoded))
        return std::nullopt;
    return decoded;
}

std::optional<AssetRange> asset_range_read(std::string_view header) {
    for (char c : header) {
        const auto byte = static_cast<unsigned char>(c);
        if (!(byte == ' ' || byte == '\t' || (byte >= 0x21 && byte <= 0x7e)))
            return std::nullopt;
    }
    const std::string_view value = blank_trimmed(header);
    constexpr std::string_view unit = "bytes=";
    if (!value.starts_with(unit))
        return std::nullopt;
    const std::string_view set = value.substr(unit.size());
    const std::size_t dash = set.find('-');
    if (set.find(',') != std::string_view::npos || dash == std::string_view::npos)
        return std::nullopt;
    // A suffix range such as "bytes=-500" ends here, because the text before its dash is empty and
    // number_read gives nothing.
    const auto start = number_read(blank_trimmed(set.substr(0, dash)));
    if (!start)
        return std::nullopt;
    const std::string_view after = blank_trimmed(set.substr(dash + 1));
    if (after.empty())
        return AssetRange{*start, std::nullopt};
    const auto end = number_read(after);
    if (!end || *end < *start)
        return std::nullopt;
    return AssetRange{*start, *end};
}

MediaHead asset_answer_head(std::string_view mime, std::uint64_t size, std::optional<AssetRange> range,
                            std::uint64_t limit) {
    MediaHead head;
    // An empty asset has no valid start, so any range on it gives 416, even one from 0.
    if (range && range->start >= size) {
        head.status = 416;
        head.headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
        return head;
    }
    const std::uint64_t first = range ? range->start : 0;
    // An end at or past the size is cut to the last byte. For size 0 the subtraction wraps, which
    // does no harm because the next line then sets the length to 0 without using it.
    const std::uint64_t last = range && range->end && *range->end < size ? *range->end : size - 1;
    const std::uint64_t length = size == 0 ? 0 : std::min(last - first + 1, limit);
    // A 10,000,000-byte asset asked for without a range under the default limit gives length
    // 4,194,304, so the answer is 206 with "bytes 0-4194303/10000000".
    const bool partial = range || first + length < size;

    head.status = partial ? 206 : 200;
    head.mime = std::string(mime);
    head.offset = first;
    head.length = length;
    head.headers = {{"Accept-Ranges", "bytes"},
                    {"Content-Length", std::to_string(length)},
                    {"Cache-Control", std::string(k_asset_cache_control)}};
    if (partial)
        head.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                       std::to_string(first + length - 1) + "/" +
                                                       std::to_string(size));
    return head;
}

MediaHead asset_answer_plain(int status) {
    MediaHead head;
    head.status = status;
    return head;
}

}  // namespace corvanta::core

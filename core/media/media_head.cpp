/*
 * Turns a file's path, its size and an optional Range header into the status, headers and body
 * span of an answer. The range is settled first by `byte_range_read`, and its kind picks the
 * status; the type comes from the path's extension alone, so no file is opened here.
 */
#include "core/media/media_head.hpp"

#include "core/media/byte_range.hpp"
#include "core/media/media_type.hpp"

namespace corvanta::core {

namespace {

constexpr std::string_view k_nosniff = "nosniff";

}  // namespace

MediaHead media_head(std::string_view path, std::uint64_t size, std::optional<std::string_view> range) {
    const ByteRangeAnswer span = byte_range_read(range, size);
    MediaHead head;
    const std::string_view type = media_type_of(path);
    // Returning early leaves `mime` empty and `offset` and `length` at 0, so no body follows.
    if (span.kind == ByteRangeAnswer::Kind::Unsatisfiable) {
        head.status = 416;
        head.headers = {{"Accept-Ranges", "bytes"},
                        {"Content-Length", "0"},
                        {"Content-Range", "bytes */" + std::to_string(size)},
                        {"X-Content-Type-Options", std::string(k_nosniff)}};
        return head;
    }
    head.status = span.kind == ByteRangeAnswer::Kind::Partial ? 206 : 200;
    head.mime = std::string(type);
    head.offset = span.first;
    head.length = span.length;
    head.headers = {{"Accept-Ranges", "bytes"}, {"Content-Length", std::to_string(span.length)}};
    // Content-Range names the last byte inclusively: "bytes=0-99" on 1000 bytes has length 100 and
    // gives "bytes 0-99/1000". A Partial span holds at least one byte, so the subtraction cannot
    // wrap.
    if (span.kind == ByteRangeAnswer::Kind::Partial)
        head.headers.emplace_back("Content-Range", "bytes " + std::to_string(span.first) + "-" +
                                                       std::to_string(span.first + span.length - 1) + "/" +
                                                       std::to_string(size));
    head.headers.emplace_back("X-Content-Type-Options", std::string(k_nosniff));
    if (type == "image/svg+xml")
        head.headers.emplace_back("Content-Security-Policy", std::string(svg_content_security_policy));
    return head;
}

MediaHead media_not_found() {
    MediaHead head;
    head.status = 404;
    head.headers = {{"Content-Length", "0"}, {"X-Content-Type-Options", std::string(k_nosniff)}};
    return head;
}

}  // namespace corvanta::core

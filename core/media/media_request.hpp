// The media endpoint's requests: the address form "/<key>/<percent-encoded absolute path>" with
// the page's own query after it, and the one Host the endpoint answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

struct MediaTarget {
    std::string key;   // the first segment, as sent; the caller compares it in constant time
    std::string path;  // the file, decoded
};

// The query is dropped. Nothing when there is no key segment, or the rest does not decode to an
// absolute path: a "%" not followed by two hexadecimal digits, or a decoded NUL, refuses it.
std::optional<MediaTarget> media_target_read(std::string_view target);

// The second form, "/<name>?k=<key>": one path segment, given as sent, and the key as the query's
// member "k". Nothing for any other shape.
struct MediaNamedTarget {
    std::string key;
    std::string path;  // "/" and the segment, still percent-encoded
};
std::optional<MediaNamedTarget> media_named_read(std::string_view target);

// The address path the pages make for a file: every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( )
// percent-encoded, as encodeURIComponent does.
std::string media_target_make(std::string_view key, std::string_view path);

// Exactly "127.0.0.1:<port>": the address the pages are given, and no other name for it.
bool media_host_allowed(std::optional<std::string_view> host, std::uint16_t port);

}  // namespace corvanta::core

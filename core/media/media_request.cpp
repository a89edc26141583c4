/*
 * Reads the two address forms of the media endpoint, writes the first of them and checks the Host.
 * `media_target_read` undoes `media_target_make`: "/a b" under key "k" travels as "/k/%2Fa%20b"
 * and comes back whole.
 */
#include "core/media/media_request.hpp"

#include "core/base/ascii.hpp"
#include "core/base/percent.hpp"

namespace corvanta::core {

namespace {

bool left_plain(char c) {
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')': return true;
    default: return ascii_alnum(c);
    }
}

}  // namespace

std::optional<MediaTarget> media_target_read(std::string_view target) {
    // Cut before decoding, so an encoded "%3F" stays part of the file's name.
    if (const std::size_t query = target.find('?'); query != std::string_view::npos)
        target = target.substr(0, query);
    if (!target.starts_with('/'))
        return std::nullopt;
    target.remove_prefix(1);
    const std::size_t slash = target.find('/');
    if (slash == 0 || slash == std::string_view::npos)
        return std::nullopt;
    // The file's own leading slash must follow the separator: "/k/%2Ftmp%2Fa.png" gives
    // "/tmp/a.png", while "/k/tmp/a.png" decodes to a relative path and is refused.
    auto path = percent_decode_strict(target.substr(slash + 1));
    if (!path || !path->starts_with('/') || path->find('\0') != std::string::npos)
        return std::nullopt;
    return MediaTarget{std::string(target.substr(0, slash)), std::move(*path)};
}

std::optional<MediaNamedTarget> media_named_read(std::string_view target) {
    const std::size_t query = target.find('?');
    if (query == std::string_view::npos)
        return std::nullopt;
    const std::string_view path = target.substr(0, query);
    if (path.size() < 2 || path[0] != '/' || path.find('/', 1) != std::string_view::npos)
        return std::nullopt;
    std::string_view rest = target.substr(query + 1);
    // The first member starting with "k=" wins, and its key may be empty. In "/a?x=1&k=abc" the
    // first pass drops "x=1&" and the second returns "abc", not percent-decoded.
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view member = rest.substr(0, amp);
        if (member.starts_with("k="))
            return MediaNamedTarget{std::string(member.substr(2)), std::string(path)};
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::string media_target_make(std::string_view key, std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "/" + std::string(key) + "/";
    for (char c : path) {
        if (left_plain(c)) {
            out.push_back(c);
            continue;
        }
        // Where `char` is signed, a byte such as 0xC3 is negative and would index outside
        // `digits`; unsigned, it gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out;
}

bool media_host_allowed(std::optional<std::string_view> host, std::uint16_t port) {
    return host && *host == "127.0.0.1:" + std::to_string(port);
}

}  // namespace corvanta::core

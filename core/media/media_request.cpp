#include "core/media/media_request.hpp"

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out.push_back(text[at]);
            continue;
        }
        if (at + 2 >= text.size())
            return std::nullopt;
        const int high = hex_value(text[at + 1]);
        const int low = hex_value(text[at + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        at += 2;
    }
    return out;
}

bool left_plain(char c) {
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')': return true;
    default: return ascii_alnum(c);
    }
}

}  // namespace

std::optional<MediaTarget> media_target_read(std::string_view target) {
    if (const std::size_t query = target.find('?'); query != std::string_view::npos)
        target = target.substr(0, query);
    if (!target.starts_with('/'))
        return std::nullopt;
    target.remove_prefix(1);
    const std::size_t slash = target.find('/');
    if (slash == 0 || slash == std::string_view::npos)
        return std::nullopt;
    auto path = percent_decoded(target.substr(slash + 1));
    if (!path || !path->starts_with('/') || path->find('\0') != std::string::npos)
        return std::nullopt;
    return MediaTarget{std::string(target.substr(0, slash)), std::move(*path)};
}

std::string media_target_make(std::string_view key, std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "/" + std::string(key) + "/";
    for (char c : path) {
        if (left_plain(c)) {
            out.push_back(c);
            continue;
        }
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

/*
 * Decides by text alone which addresses and paths may be opened, and shortens an address to what a
 * log may hold.
 */
#include "core/open/open_rules.hpp"

#include "core/base/ascii.hpp"

namespace corvanta::core {

bool address_is_web(std::string_view address) {
    const std::string lowered = ascii_lowered(address.substr(0, 8));
    return lowered.starts_with("http://") || lowered.starts_with("https://");
}

std::string address_for_log(std::string_view address) {
    const std::size_t colon = address.find(':');
    std::string_view scheme = colon == std::string_view::npos ? std::string_view() : address.substr(0, colon);
    for (char c : scheme) {
        if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.')
            return std::string();
    }
    // The empty test comes first: without a colon the scheme is empty, and substr(npos) would
    // throw.
    if (scheme.empty() || address.substr(colon).substr(0, 3) != "://")
        return std::string(scheme);
    std::string_view rest = address.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    // A bracketed IPv6 host keeps its colons; otherwise the port goes.
    if (rest.starts_with('[')) {
        rest = rest.substr(0, rest.find(']') == std::string_view::npos ? rest.size() : rest.find(']') + 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    return ascii_lowered(scheme) + "://" + std::string(rest);
}

std::optional<std::string> path_refusal(std::string_view path) {
    if (path.empty())
        return "the path is empty";
    if (path.find('\0') != std::string_view::npos)
        return "the path holds a NUL character";
    if (path.front() != '/')
        return "the path is not absolute";
    return std::nullopt;
}

}  // namespace corvanta::core

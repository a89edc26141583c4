// Address checks by text alone: no parsing library, so the rule is the same wherever it runs.
#include "core/browser/url.hpp"

#include "core/base/ascii.hpp"

namespace corvanta::core {

std::optional<std::string> url_host(std::string_view rest) {
    std::string_view authority = rest.substr(0, rest.find_first_of("#/?"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    if (const std::size_t bracket = authority.find(']'); bracket != std::string_view::npos)
        host = authority.substr(0, bracket + 1);
    else
        host = authority.substr(0, authority.find(':'));
    if (host.empty())
        return std::nullopt;
    return ascii_lowered(host);
}

bool browser_url_allowed(std::string_view address) {
    const std::size_t separator = address.find("://");
    if (separator == std::string_view::npos)
        return false;
    const std::string scheme = ascii_lowered(address.substr(0, separator));
    if (scheme != "http" && scheme != "https")
        return false;
    auto host = url_host(address.substr(separator + 3));
    if (!host)
        return false;
    // "a.localhost." names the same origin as "a.localhost" to the engine.
    while (host->ends_with('.'))
        host->pop_back();
    return !host->ends_with(".localhost");
}

}  // namespace corvanta::core

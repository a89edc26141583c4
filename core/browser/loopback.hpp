// Whether an address reaches this machine, and on which port: a browser tile must never be sent
// to the dashboard's own local servers, which listen on loopback ports outside the ".localhost"
// rule.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace corvanta::core {

// "localhost" and its subdomains, 127.0.0.0/8 and 0.0.0.0 in any of the forms an address parser
// reads as IPv4, and the IPv6 loopback, unspecified and IPv4-mapped forms of those; one trailing
// dot changes nothing. `host` is lower case, an IPv6 literal with its brackets.
bool browser_host_loopback(std::string_view host);

// The port an http or https address reaches on a loopback host (80 or 443 when none is written);
// nothing for any other address or a port that cannot be read.
std::optional<std::uint16_t> browser_loopback_port(std::string_view address);

// The address reaches one of `ports` on this machine.
bool browser_port_refused(std::string_view address, const std::set<std::uint16_t>& ports);

}  // namespace corvanta::core

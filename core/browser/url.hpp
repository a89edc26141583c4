// Which addresses a browser tile may be sent to, and the host part of an address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

// The lower-cased host of the text after "scheme://": user information dropped, "[…]" kept
// whole with its brackets, the port dropped. Nothing when the host is empty.
std::optional<std::string> url_host(std::string_view rest);

// Only http and https (any case), with a host that does not end in ".localhost".
bool browser_url_allowed(std::string_view address);

}  // namespace corvanta::core

// What the open commands accept before anything reaches another program: web addresses only, and
// absolute paths that a C interface reads whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

// Begins with "http://" or "https://", the scheme in any letter case.
bool address_is_web(std::string_view address);

// The scheme and host alone ("https://example.com"): paths, queries and user names carry tokens,
// so a log line never holds more. Text without "://" gives its scheme, or nothing.
std::string address_for_log(std::string_view address);

// Why a path cannot be handed on: empty, holding a NUL (a C interface would read a shorter path),
// or relative (it would be read against the dashboard's own working folder, and a leading "-"
// would be an option to the program). Nothing when it can.
std::optional<std::string> path_refusal(std::string_view path);

}  // namespace corvanta::core

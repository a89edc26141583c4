// Watching terminal output for a local development-server address or a finished build, so the
// dashboard can point a browser tile at it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::string_view k_browser_terminal_event = "browser:terminal";

// The most a session's unfinished line keeps between chunks.
inline constexpr std::size_t k_sniff_carry_limit = 4096;

// The last local address ("http://localhost:PORT…", 127.0.0.1, [::1], 0.0.0.0 shown as
// localhost) in one complete line, colours removed; nothing when there is none.
std::optional<std::string> sniff_line_address(std::string_view line);

// The line says a build or a rebuild finished.
bool sniff_line_built(std::string_view line);

// Appends `chunk` to the session's `unfinished` line, scans every line it completes and leaves
// the new unfinished line (at most 4096 bytes, cut at a character boundary) in `unfinished`.
// The "browser:terminal" payload {id, url?, rebuilt?} when a line had an address or a build
// message: the last address of the chunk and one flag for all its lines.
std::optional<Json> terminal_output_sniff(std::string_view session_id, std::string& unfinished,
                                          std::string_view chunk);

}  // namespace corvanta::core

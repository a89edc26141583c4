// The HTTP check's rules that need no network: the payload of a plain or event-stream answer, the
// status line in words, the charset a content type names, which headers can be sent at all, the
// excerpt of a body, and the check's sentences.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

inline constexpr std::size_t probe_excerpt_chars = 4000;
// Read of a body at most; an error page longer than this is cut, the answer of a handshake never is.
inline constexpr std::size_t probe_body_limit = 1024 * 1024;

// The rest of the first line that begins with "data:", trimmed; without one the whole body, trimmed.
std::string mcp_http_payload(std::string_view body);

// "{code} {reason}", or "{code} <unknown status code>".
std::string http_status_text(long code);

// The "charset" parameter of a Content-Type value, unquoted, when it has one.
std::optional<std::string> content_type_charset(std::string_view content_type);

// Why a header cannot be sent: a name that is not an HTTP token, or a value holding a control
// byte (below 32 other than tab, or 127); nothing when it can.
std::optional<std::string> http_header_fault(std::string_view name, std::string_view value);

// The first 4000 characters of the text.
std::string probe_excerpt(std::string_view text);

std::string probe_no_url_text();
std::string probe_client_failed_text(std::string_view reason);
std::string probe_http_timeout_text(std::string_view url, int seconds);
std::string probe_unreachable_text(std::string_view url, std::string_view reason);
std::string probe_status_text(std::string_view url, long code);
std::string probe_not_mcp_text();

}  // namespace corvanta::core

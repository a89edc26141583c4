// What `fetch` and `relay` decide without touching the network: which URLs, methods and headers go
// out, how the answer is shaped, the source checks, the multipart body, the redirect hops the host
// follows itself, and every failure text.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::chrono::seconds k_fetch_timeout{20};
inline constexpr std::chrono::seconds k_relay_timeout{120};  // the source and the destination each
inline constexpr std::size_t k_fetch_body_limit = 4'194'304;  // also the relay destination's answer
inline constexpr std::size_t k_relay_source_limit = 20'971'520;
inline constexpr int k_redirect_hops = 10;
// A response head larger than this is refused: a server could otherwise stream header lines forever.
inline constexpr std::size_t k_response_head_limit = 262'144;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// How a request failed, as far as a plugin is told.
enum class RequestFailure {
    TimedOut,  // the request's time-out elapsed, whatever it was doing
    Connect,   // the connection (name lookup, TCP, TLS) could not be made
    Other,     // anything else, a malformed address and a refused header included
};

// "the request timed out", "could not connect" or "the request failed".
std::string_view request_error_text(RequestFailure failure);

// An HTTP token (RFC 9110 `tchar`s, at least one): a method or a header name.
bool http_token(std::string_view text);

// A request header value the client sends: no control character except tab. Bytes 0x80 and above
// are allowed.
bool header_value_sendable(std::string_view value);

bool ascii_eq_ignore_case(std::string_view a, std::string_view b);

// True exactly for "PUT", "POST" and "PATCH".
bool method_has_body(std::string_view method);

// True when the text holds a double quote, CR, LF, "/" or a backslash.
bool filename_char_forbidden(std::string_view text);

// "image/png", "image/jpeg", "image/bmp" or "image/webp" by the leading bytes; nothing otherwise.
std::optional<std::string_view> image_magic_type(std::string_view bytes);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Which check of a URL is being made; it chooses the failure texts.
enum class NetEnd {
    Fetch,      // "fetch: only https URLs may be fetched"
    RelayFrom,  // "relay: from.url is required" / "relay: from.url must be https"
    RelayTo,    // "relay: to.url is required" / "relay: to.url must be https"
};

// The https rule, then the `net` list; also run on every redirect hop before it is requested. The
// host refusal is "{kind}: {} is not in this plugin's manifest".
Result<void> net_url_check(NetEnd end, std::string_view url, const Json& net);

// `fetch` before anything is sent.
struct FetchPlan {
    std::string url;
    std::string method;  // upper case, a token
    HeaderList headers;  // the string members of `options.headers`, in order
    std::optional<std::string> body;
};
Result<FetchPlan> fetch_plan(const Json& payload, const Json& net);

// `relay` before the in-flight test: both ends checked, `from` first.
struct RelayEnds {
    std::string from_url;
    HeaderList from_headers;
    std::string to_url;
};
Result<RelayEnds> relay_ends(const Json& payload, const Json& net);

// The boundary's random part.
using BoundarySeed = std::array<std::uint8_t, 16>;

struct MultipartBody {
    std::string body;
    std::string content_type;  // "multipart/form-data; boundary=…"
};
// `members` is the `to.multipart` object; `source` the bytes of the "@from" part.
Result<MultipartBody> relay_multipart_body(const Json& members, std::string_view source, std::string_view content_type,
                                           std::string_view filename, const BoundarySeed& seed);

// What the source's bytes become: either a skip (the destination already has them) or the upload.
struct RelayUpload {
    std::size_t bytes = 0;
    std::string sha256;
    bool skipped = false;  // when true, nothing below is set
    std::string method;
    HeaderList headers;  // "content-type" first, then `to.headers` without any content-type
    std::string body;
};
Result<RelayUpload> relay_upload_plan(const Json& payload, std::string source, const BoundarySeed& seed);

// {ok, skipped, bytes, sha256} for a skipped upload.
Json relay_skipped_answer(const RelayUpload& upload);

// The destination's response object followed by `bytes` and `sha256`.
Json relay_answer(Json response, const RelayUpload& upload);

// The head of one response, fed by the client line by line as it arrives ("HTTP/1.1 200 OK",
// "Name: value", the empty line). A new status line starts over, so informational (1xx) heads are
// dropped.
class ResponseHead {
public:
    enum class Step {
        More,      // keep feeding
        Done,      // the head of the final response is complete
        TooLarge,  // over `k_response_head_limit`: refuse the response
    };
    Step take(std::string_view line);

    int status() const { return m_status; }
    const HeaderList& headers() const { return m_headers; }  // names in lower case, values trimmed
    bool done() const { return m_done; }
    // The last value of a header, by its lower-case name.
    std::optional<std::string_view> header(std::string_view name) const;
    // The exact length the response states for its body: its content length, unless a transfer
    // coding decides the length instead; nothing when it states none or one that is not a number.
    std::optional<std::uint64_t> stated_length() const;

private:
    int m_status = 0;
    HeaderList m_headers;
    std::size_t m_size = 0;
    bool m_done = false;
};

// The response's `headers`: lower-case names; values of visible ASCII and tabs only (others are left
// out); a name seen again keeps its last value at the place of its first.
Json response_headers_object(const HeaderList& headers);

// {status, ok, headers, body}, the body as UTF-8 with each invalid sequence as U+FFFD.
Json response_object(int status, const HeaderList& headers, std::string_view body);

// How a redirect is followed: the method of the next hop, and whether the body goes with it.
struct RedirectStep {
    std::string method;
    bool keeps_body = true;
};
// Nothing when `status` is not a redirect that is followed (301, 302, 303, 307, 308). 301, 302 and
// 303 drop the body and turn any method but GET and HEAD into GET; 307 and 308 keep both.
std::optional<RedirectStep> redirect_step(int status, std::string_view method);

// True when both URLs have the same scheme, host and port (the scheme's default when none is given).
bool same_origin(std::string_view a, std::string_view b);

// The request headers of the next hop: without the content headers when the body is dropped, and
// without credentials when the hop leaves the origin.
HeaderList redirect_headers(HeaderList headers, bool body_dropped, bool origin_changed);

}  // namespace corvanta::core

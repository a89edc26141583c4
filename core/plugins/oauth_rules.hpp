// The rules of a plugin's OAuth sign-in that need no socket: the manifest's oauth block, the form
// encoding and query reading of the addresses, PKCE and state, what the redirect listener answers,
// how a token endpoint's answer is read, and the session records kept in the sealed store.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::string_view k_oauth_not_asked = "oauth: this plugin's manifest does not ask for it";
inline constexpr std::string_view k_oauth_no_port = "oauth: the manifest has no usable redirectPort";
inline constexpr std::string_view k_oauth_cannot_keep =
    "oauth: this machine cannot keep a token, so signing in here would not stick";
inline constexpr std::string_view k_oauth_no_client = "oauth: no client ID — put one in the plugin's settings";
inline constexpr std::string_view k_oauth_in_progress = "oauth: a sign-in is already in progress";
inline constexpr std::string_view k_oauth_authorize_not_url = "oauth: the manifest's authorizeUrl is not a URL";
inline constexpr std::string_view k_oauth_interrupted = "oauth: the sign-in was interrupted";
inline constexpr std::string_view k_oauth_nobody = "oauth: nobody finished signing in";
inline constexpr std::string_view k_oauth_no_code = "oauth: the redirect carried no code";
inline constexpr std::string_view k_oauth_too_much = "oauth: the token endpoint answered with far too much";
inline constexpr std::string_view k_oauth_sign_in_again =
    "oauth: the session expired and there is nothing to refresh it with — sign in again";

// "oauth: the manifest's {} is not an https URL".
std::string oauth_not_https(std::string_view member);
// "oauth: something else is using port {}, which this sign-in has to use exactly".
std::string oauth_port_taken(std::uint16_t port);
// "oauth: could not listen on port {} — {}".
std::string oauth_cannot_listen(std::uint16_t port, std::string_view why);
// "oauth: could not reach the token endpoint — {}".
std::string oauth_unreachable(std::string_view why);
// "oauth: " and the first 120 characters of `text`.
std::string oauth_said(std::string_view text);

// A sign-in holds the one slot at least this long before another may take it over.
inline constexpr std::chrono::seconds k_sign_in_hold{3};
// How long a sign-in waits for the browser to come back.
inline constexpr std::chrono::seconds k_sign_in_wait{300};
// The whole of one token request.
inline constexpr std::chrono::seconds k_token_request_limit{20};
inline constexpr std::size_t k_token_body_limit = 4 * 1024 * 1024;
// What the listener reads of one connection: the request line, within this many bytes.
inline constexpr std::size_t k_redirect_line_limit = 8192;

struct OAuthConfig {
    std::string authorize_url;
    std::string token_url;
    std::uint16_t redirect_port = 0;
    bool pkce = true;  // false only when the manifest says exactly false
};

// The manifest's `oauth` block, read afresh at every call; the first rule that fails gives its text.
Result<OAuthConfig> oauth_url_check(const Json& permissions);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: "&" between pairs, "=" inside them, space as "+", and every
// byte but A–Z a–z 0–9 * - . _ as "%XY" with upper-case digits.
std::string form_urlencode(const FormPairs& pairs);

// The decoded value of the first pair named `name` in a query read as a form ("+" is a space,
// escapes decoded, invalid UTF-8 replaced); nothing when no pair has that name.
std::optional<std::string> query_pair_find(std::string_view query, std::string_view name);

// The address with `pairs` added to its query after the pairs it has, before any fragment.
std::string url_query_append(std::string_view url, const FormPairs& pairs);

// The payload's "clientId" trimmed of Unicode white space; nothing when it is missing or empty.
std::optional<std::string> oauth_client_id(const Json& payload);

// The payload's "scope": a string as it is, an array's strings joined by single spaces, else empty.
std::string oauth_scope_text(const Json& payload);

// 32 random bytes as base64url without padding: 43 characters.
std::string pkce_verifier(std::span<const std::uint8_t, 32> random);
// base64url, without padding, of the SHA-256 of the verifier's text.
std::string pkce_challenge(std::string_view verifier);
// 16 random bytes as 32 lower-case hexadecimal digits.
std::string oauth_state(std::span<const std::uint8_t, 16> random);
// "http://127.0.0.1:{port}/callback".
std::string oauth_redirect_uri(std::uint16_t port);

// The pairs added to the authorization address. `verifier` is given when PKCE is on.
FormPairs oauth_authorize_pairs(std::string_view client_id, std::string_view redirect_uri, std::string_view state,
                                std::string_view scope, const std::optional<std::string>& verifier);
// The body of the code exchange.
FormPairs oauth_exchange_pairs(std::string_view code, std::string_view redirect_uri, std::string_view client_id,
                               const std::optional<std::string>& verifier);
// The body of a refresh; the client id only when it is not empty.
FormPairs oauth_refresh_pairs(std::string_view refresh_token, std::string_view client_id);

// The second white-space-separated word of a request line; empty when there is none.
std::string_view request_target(std::string_view line);

// What the redirect listener found in a request target, once parsed behind "http://127.0.0.1".
struct RedirectTarget {
    std::string path;
    std::string query;  // without the "?"
};

struct RedirectOutcome {
    enum class Then {
        Next,  // answered; the listener takes the next connection
        Code,  // `text` is the authorization code
        Fail,  // `text` is how the sign-in fails
    };
    int status = 400;
    std::string_view headline;
    std::string_view detail;
    Then then = Then::Next;
    std::string text;
};

// The answer to one redirect request: nothing for a target that did not parse. `state_matches`
// tells whether a presented state is this sign-in's.
RedirectOutcome oauth_redirect_outcome(const std::optional<RedirectTarget>& target,
                                       const std::function<bool(std::string_view)>& state_matches);

// The whole HTTP answer: status line, content-type, content-length, connection: close, the page.
std::string oauth_redirect_reply(int status, std::string_view headline, std::string_view detail);

struct TokenReply {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::string scope;
    std::int64_t expires_at = 0;  // milliseconds since 1970 UTC
};

// When the host treats a token as expired: `expires_in` seconds (3600 when it is not a number) kept
// within 0 … 86,400, from `now_ms`, less one minute.
std::int64_t token_expiry(const Json* expires_in, std::int64_t now_ms);

// A token endpoint's status and whole body, as a reply or the text the call fails with.
Result<TokenReply> token_reply_read(long status, std::string_view body, std::int64_t now_ms);

// The session kept after a sign-in: {accessToken, refreshToken, scope, expiresAt, clientId}.
Json oauth_session_record(const TokenReply& reply, std::string_view asked_scope, std::string_view client_id);

// The stored access token while `now_ms` is before the stored expiry; nothing when it ran out or
// is empty.
std::optional<std::string> oauth_token_current(const Json& session, std::int64_t now_ms);

// The stored refresh token; empty when there is none to use.
std::string oauth_refresh_token_of(const Json& session);
// The stored client id; empty when there is none.
std::string oauth_client_id_of(const Json& session);

// The session kept after a refresh: the old refresh token and scope stay when the reply has none.
Json oauth_refreshed_record(const Json& stored, const TokenReply& reply, std::string_view used_refresh_token);

// {authorized, scope, available}.
Json oauth_status_answer(bool available, const Json& session);

}  // namespace corvanta::core

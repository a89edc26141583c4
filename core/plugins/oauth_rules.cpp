/*
 * Builds and reads the texts of an OAuth authorization-code sign-in without opening a socket;
 * ports, random bytes and the current time come in as arguments. A sign-in runs from the checked
 * manifest block to the authorization pairs, the redirect's outcome, the exchange pairs, the token
 * reply and finally a session record. A refresh starts from the stored record and ends in a new
 * one. The functions share no mutable state, so the caller must carry the state, verifier and
 * redirect address from the authorization step to the later ones.
 */
#include "core/plugins/oauth_rules.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/json_depth.hpp"
#include "core/base/json_number.hpp"
#include "core/base/percent.hpp"
#include "core/base/utf8.hpp"
#include "core/integrations/mcp_own.hpp"
#include "core/plugins/manifest.hpp"

namespace corvanta::core {

namespace {

constexpr std::size_t k_said_chars = 120;
constexpr double k_default_lifetime = 3600;
constexpr double k_longest_lifetime = 86'400;
constexpr std::int64_t k_early_ms = 60'000;

// The pointer refers into `object`, so it is good only while that object lives unchanged. A value
// that is not an object gives null, which lets callers pass any parsed JSON without testing it
// first.
const Json* member_of(const Json& object, std::string_view name) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Missing, of another type and empty all come back as an empty string, so callers need only one
// `empty()` test.
std::string text_member(const Json& object, std::string_view name) {
    const Json* value = member_of(object, name);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The first `count` characters (Unicode scalar values) of a text.
std::string_view chars_first(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Stepping by whole UTF-8 sequences keeps the cut from landing inside a character. The result
    // is a view into `text`, not a copy.
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken)
        at += utf8_step(text, at).length;
    return text.substr(0, at);
}

bool form_byte_plain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

// Works byte by byte, so a character of several bytes becomes several escapes: "é" (C3 A9) is
// written as "%C3%A9".
void form_append(std::string& out, std::string_view text) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (char raw : text) {
        // `char` may be signed; without the cast a byte such as 0xC3 would be negative and index
        // outside `digits`.
        const auto c = static_cast<unsigned char>(raw);
        if (c == ' ') {
            out += '+';
        } else if (form_byte_plain(c)) {
            out += raw;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0f];
        }
    }
}

// Plus signs turn into spaces before the escapes are decoded, so an escaped plus survives:
// "a+b%2Bc" becomes "a b+c". The other order would turn both into spaces.
std::string form_decode(std::string_view text) {
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return utf8_lossy(percent_decode_lenient(spaced));
}

std::string base64url(const unsigned char* bytes, std::size_t size) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length includes the terminating NUL that libsodium writes: 32 bytes need 44
    // here, and the resize below cuts the text to 43.
    std::string text(sodium_base64_ENCODED_LEN(size, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, variant);
    text.resize(text.find('\0'));
    return text;
}

// Covers the statuses `oauth_redirect_outcome` gives. A new status needs its own case, or it goes
// out as "Bad Request".
std::string_view reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    default:
        return "Bad Request";
    }
}

// `headline` and `detail` are kept as views, so they must outlive the outcome; string literals do.
// Text that comes from the request belongs in `text`, which owns its characters.
RedirectOutcome answer(int status, std::string_view headline, std::string_view detail,
                       RedirectOutcome::Then then = RedirectOutcome::Then::Next, std::string text = {}) {
    return RedirectOutcome{status, headline, detail, then, std::move(text)};
}

}  // namespace

std::string oauth_not_https(std::string_view member) {
    return fmt::format("oauth: the manifest's {} is not an https URL", member);
}

std::string oauth_port_taken(std::uint16_t port) {
    return fmt::format("oauth: something else is using port {}, which this sign-in has to use exactly", port);
}

std::string oauth_cannot_listen(std::uint16_t port, std::string_view why) {
    return fmt::format("oauth: could not listen on port {} — {}", port, why);
}

std::string oauth_unreachable(std::string_view why) {
    return fmt::format("oauth: could not reach the token endpoint — {}", why);
}

// The limit applies to `text` alone, not to the prefix. It keeps a long message from the provider
// short.
std::string oauth_said(std::string_view text) { return "oauth: " + std::string(chars_first(text, k_said_chars)); }

Result<OAuthConfig> oauth_url_check(const Json& permissions) {
    const Json* oauth = member_of(permissions, "oauth");
    if (oauth == nullptr || !oauth->is_object())
        return fail(std::string(k_oauth_not_asked));
    OAuthConfig config;
    config.authorize_url = text_member(*oauth, "authorizeUrl");
    if (!url_https_check(config.authorize_url))
        return fail(oauth_not_https("authorizeUrl"));
    config.token_url = text_member(*oauth, "tokenUrl");
    if (!url_https_check(config.token_url))
        return fail(oauth_not_https("tokenUrl"));
    const Json* port = member_of(*oauth, "redirectPort");
    const auto number = port != nullptr ? json_int64(*port) : std::nullopt;
    // The range test also makes the narrowing cast below lossless. A missing port and one that
    // does not read as an integer end in the same failure.
    if (!number || *number < 1024 || *number > 65535)
        return fail(std::string(k_oauth_no_port));
    config.redirect_port = static_cast<std::uint16_t>(*number);
    const Json* pkce = member_of(*oauth, "pkce");
    // Only a boolean false turns PKCE off; a missing member, null, 0 or the string "false" leaves
    // it on.
    config.pkce = !(pkce != nullptr && pkce->is_boolean() && !pkce->get<bool>());
    return config;
}

std::string form_urlencode(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Each pair adds at least its "=", so an empty `out` means the first pair, even when that
        // pair's name and value are both empty.
        if (!out.empty())
            out += '&';
        form_append(out, name);
        out += '=';
        form_append(out, value);
    }
    return out;
}

std::optional<std::string> query_pair_find(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // The last pair needs its own branch: `npos + 1` wraps to 0, which would leave the query
        // as it was and loop forever.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        // Names are compared after decoding, so "st%61te=x" is found as "state". When there is no
        // "=", the whole pair is the name.
        if (form_decode(pair.substr(0, equals)) != name)
            continue;
        // A name without "=" gives an empty string rather than nothing, so callers can tell a
        // present name from an absent one.
        return equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
    }
    return std::nullopt;
}

std::string url_query_append(std::string_view url, const FormPairs& pairs) {
    // The fragment is set aside first, so a "?" inside it is not taken for the start of the query
    // and the pairs land before it.
    const std::size_t hash = url.find('#');
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
    std::string out(url.substr(0, hash));
    const std::size_t mark = out.find('?');
    const std::string added = form_urlencode(pairs);
    // Adding y=2 to "p?x=1#f" gives "p?x=1&y=2#f", to "p" gives "p?y=2", and to "p?" also "p?y=2",
    // since a bare "?" needs no separator.
    if (mark == std::string::npos)
        out += '?';
    else if (mark + 1 < out.size() && !added.empty())
        out += '&';
    out += added;
    out += fragment;
    return out;
}

std::optional<std::string> oauth_client_id(const Json& payload) {
    const Json* value = member_of(payload, "clientId");
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    // `get_ref` reads the payload's own string. A copy from `get` would be a temporary, and a view
    // into it would dangle on the next line.
    const std::string_view trimmed = unicode_trim(value->get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::string oauth_scope_text(const Json& payload) {
    const Json* scope = member_of(payload, "scope");
    if (scope == nullptr)
        return {};
    if (scope->is_string())
        return scope->get<std::string>();
    return fmt::format("{}", fmt::join(json_str_list(*scope), " "));
}

std::string pkce_verifier(std::span<const std::uint8_t, 32> random) { return base64url(random.data(), random.size()); }

// The hash covers the verifier's base64url text, not the random bytes behind it, because the
// server hashes the `code_verifier` text it receives in the exchange.
std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64url(digest, sizeof digest);
}

std::string oauth_state(std::span<const std::uint8_t, 16> random) {
    std::string text;
    // The two-digit padding matters: byte 0x0a must give "0a", or the text would be shorter than
    // 32 digits.
    for (std::uint8_t byte : random)
        text += fmt::format("{:02x}", byte);
    return text;
}

// The path must stay equal to the one `oauth_redirect_outcome` accepts, and the same address has
// to go into both the authorization and the exchange pairs.
std::string oauth_redirect_uri(std::uint16_t port) { return fmt::format("http://127.0.0.1:{}/callback", port); }

FormPairs oauth_authorize_pairs(std::string_view client_id, std::string_view redirect_uri, std::string_view state,
                                std::string_view scope, const std::optional<std::string>& verifier) {
    FormPairs pairs{{"response_type", "code"},
                    {"client_id", std::string(client_id)},
                    {"redirect_uri", std::string(redirect_uri)},
                    {"state", std::string(state)}};
    if (!scope.empty())
        pairs.emplace_back("scope", std::string(scope));
    // Only the challenge goes into the browser's address. The verifier itself is first sent in
    // `oauth_exchange_pairs`, so the caller must keep it until then.
    if (verifier) {
        pairs.emplace_back("code_challenge_method", "S256");
        pairs.emplace_back("code_challenge", pkce_challenge(*verifier));
    }
    return pairs;
}

FormPairs oauth_exchange_pairs(std::string_view code, std::string_view redirect_uri, std::string_view client_id,
                               const std::optional<std::string>& verifier) {
    FormPairs pairs{{"grant_type", "authorization_code"},
                    {"code", std::string(code)},
                    {"redirect_uri", std::string(redirect_uri)},
                    {"client_id", std::string(client_id)}};
    if (verifier)
        pairs.emplace_back("code_verifier", *verifier);
    return pairs;
}

FormPairs oauth_refresh_pairs(std::string_view refresh_token, std::string_view client_id) {
    FormPairs pairs{{"grant_type", "refresh_token"}, {"refresh_token", std::string(refresh_token)}};
    if (!client_id.empty())
        pairs.emplace_back("client_id", std::string(client_id));
    return pairs;
}

std::string_view request_target(std::string_view line) {
    std::size_t at = 0;
    // For "GET /callback?code=x HTTP/1.1", word 0 is "GET" and is passed over; word 1 is
    // "/callback?code=x" and is returned as a view into `line`.
    for (int word = 0;; ++word) {
        while (at < line.size() && utf8_step(line, at).valid && unicode_space(utf8_step(line, at).code))
            at += utf8_step(line, at).length;
        if (at >= line.size())
            return {};
        std::size_t end = at;
        // Bytes that are not valid UTF-8 count as part of a word, never as white space.
        while (end < line.size() && !(utf8_step(line, end).valid && unicode_space(utf8_step(line, end).code)))
            end += utf8_step(line, end).length;
        if (word == 1)
            return line.substr(at, end - at);
        at = end;
    }
}

RedirectOutcome oauth_redirect_outcome(const std::optional<RedirectTarget>& target,
                                       const std::function<bool(std::string_view)>& state_matches) {
    constexpr std::string_view close_tab = "You can close this tab.";
    if (!target)
        return answer(400, "Something is missing.", close_tab);
    // A browser may ask for other paths, such as an icon. Those get a 404 and the listener goes on
    // waiting.
    if (target->path != "/callback")
        return answer(404, "Nothing here.", close_tab);
    const auto state = query_pair_find(target->query, "state");
    // The state is tested before error or code is looked at, so a request without this sign-in's
    // state can neither finish nor fail it; the outcome stays `Next`.
    if (!state || !state_matches(*state))
        return answer(400, "That did not come from Corvanta.", close_tab);
    // An error wins over a code in the same query, and counts even when its value is empty. The
    // page still gets status 200, while the sign-in fails with the provider's text.
    if (const auto error = query_pair_find(target->query, "error"))
        return answer(200, "Sign-in was cancelled.", close_tab, RedirectOutcome::Then::Fail, oauth_said(*error));
    if (const auto code = query_pair_find(target->query, "code"); code && !code->empty())
        return answer(200, "Signed in.", "You can close this tab and go back to Corvanta.", RedirectOutcome::Then::Code,
                      *code);
    // The state matched, so this was the real redirect. It ends the sign-in instead of waiting for
    // another; an empty code lands here too.
    return answer(400, "Something is missing.", "No authorization code came back.", RedirectOutcome::Then::Fail,
                  std::string(k_oauth_no_code));
}

// Both texts go into the page as HTML without escaping, so they must be fixed wording, as in
// `oauth_redirect_outcome`. The provider's error text stays out of the page.
std::string oauth_redirect_reply(int status, std::string_view headline, std::string_view detail) {
    const std::string body = fmt::format(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Corvanta</title></head>"
        "<body style=\"font:15px system-ui;display:grid;place-items:center;height:90vh;margin:0;"
        "color:#ddd;background:#1b1b1f\"><div style=\"text-align:center\">"
        "<h1 style=\"font-size:17px;font-weight:600\">{}</h1><p style=\"opacity:.7\">{}</p></div></body></html>",
        headline, detail);
    return fmt::format("HTTP/1.1 {} {}\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: {}\r\n"
                       "connection: close\r\n\r\n{}",
                       status, reason_phrase(status), body.size(), body);
}

std::int64_t token_expiry(const Json* expires_in, std::int64_t now_ms) {
    // A number in quotes is not a number here: "7200" as a string gives the default 3600.
    double lifetime = expires_in != nullptr && expires_in->is_number() ? expires_in->get<double>() : k_default_lifetime;
    // Clamping comes before the cast, since converting a double too large for the integer type is
    // undefined. A lifetime of 3600 gives `now_ms` + 3,540,000; one of 30 gives `now_ms` - 30,000,
    // a token that counts as expired at once.
    lifetime = std::clamp(lifetime, 0.0, k_longest_lifetime);
    return now_ms + static_cast<std::int64_t>(lifetime * 1000.0) - k_early_ms;
}

Result<TokenReply> token_reply_read(long status, std::string_view body, std::int64_t now_ms) {
    if (body.size() > k_token_body_limit)
        return fail(std::string(k_oauth_too_much));
    // Depth is measured on the raw text before parsing, so deeply nested input never reaches the
    // parser. It is then reported like text that is not JSON.
    Json parsed = json_depth(body) > json_depth_limit ? Json(Json::value_t::discarded)
                                                      : Json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return fail(fmt::format("oauth: the token endpoint answered {} with something that is not JSON", status));
    const std::string access = text_member(parsed, "access_token");
    // A success status without a usable access token is a failure too. The text comes from
    // `error_description`, then `error`, then the status, so a 200 holding only "{}" reads "oauth:
    // HTTP 200".
    if (status < 200 || status > 299 || access.empty()) {
        const Json* description = member_of(parsed, "error_description");
        const Json* error = member_of(parsed, "error");
        if (description != nullptr && description->is_string())
            return fail(oauth_said(description->get_ref<const std::string&>()));
        if (error != nullptr && error->is_string())
            return fail(oauth_said(error->get_ref<const std::string&>()));
        return fail(oauth_said(fmt::format("HTTP {}", status)));
    }
    TokenReply reply;
    reply.access_token = access;
    // An empty refresh token is treated as none, so `oauth_refreshed_record` keeps the old one
    // instead of overwriting it.
    if (std::string refresh = text_member(parsed, "refresh_token"); !refresh.empty())
        reply.refresh_token = std::move(refresh);
    reply.scope = text_member(parsed, "scope");
    reply.expires_at = token_expiry(member_of(parsed, "expires_in"), now_ms);
    return reply;
}

Json oauth_session_record(const TokenReply& reply, std::string_view asked_scope, std::string_view client_id) {
    Json record = Json::object();
    record["accessToken"] = reply.access_token;
    // A null here reads back as an empty string through `oauth_refresh_token_of`.
    record["refreshToken"] = reply.refresh_token ? Json(*reply.refresh_token) : Json(nullptr);
    // OAuth lets a server leave out the scope when it granted what was asked, so the asked scope
    // stands in.
    record["scope"] = reply.scope.empty() ? std::string(asked_scope) : reply.scope;
    record["expiresAt"] = reply.expires_at;
    record["clientId"] = std::string(client_id);
    return record;
}

std::optional<std::string> oauth_token_current(const Json& session, std::int64_t now_ms) {
    std::string access = text_member(session, "accessToken");
    const Json* expires = member_of(session, "expiresAt");
    // A missing or unreadable expiry becomes 0, which makes the token count as expired. The
    // one-minute margin is already in the stored value, so none is taken off here.
    const std::int64_t expires_at = expires != nullptr ? json_int64(*expires).value_or(0) : 0;
    if (access.empty() || now_ms >= expires_at)
        return std::nullopt;
    return access;
}

std::string oauth_refresh_token_of(const Json& session) { return text_member(session, "refreshToken"); }

std::string oauth_client_id_of(const Json& session) { return text_member(session, "clientId"); }

Json oauth_refreshed_record(const Json& stored, const TokenReply& reply, std::string_view used_refresh_token) {
    Json record = Json::object();
    record["accessToken"] = reply.access_token;
    // Servers that do not rotate refresh tokens send none back; dropping the used one would make
    // the next refresh impossible.
    record["refreshToken"] = reply.refresh_token ? *reply.refresh_token : std::string(used_refresh_token);
    record["scope"] = reply.scope.empty() ? text_member(stored, "scope") : reply.scope;
    record["expiresAt"] = reply.expires_at;
    // The client id comes from the stored record because a token reply carries none, and the next
    // refresh reads it from here.
    record["clientId"] = oauth_client_id_of(stored);
    return record;
}

Json oauth_status_answer(bool available, const Json& session) {
    Json answer_json = Json::object();
    // Tells only that a session is stored, not that its token is current: an expired session still
    // counts as authorized. When `available` is false, the session is ignored and the scope is
    // empty.
    answer_json["authorized"] = available && !session.is_null();
    answer_json["scope"] = available ? text_member(session, "scope") : std::string();
    answer_json["available"] = available;
    return answer_json;
}

}  // namespace corvanta::core

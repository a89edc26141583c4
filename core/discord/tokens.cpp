/*
 * Keeps the Discord credential's rules: its stored text, when its access token is due, the form
 * sent to the token endpoint and the credential made from the reply. A caller loads it with
 * discord_tokens_parse, asks discord_access_due, and if so sends the form for a grant and hands
 * status and body to discord_token_reply. That returns a new credential, which discord_tokens_text
 * turns back into text for storing. The functions hold no state and take the time as an argument;
 * `now` and `expires_at` must count seconds on the same clock.
 */
#include "core/discord/tokens.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace corvanta::core {

namespace {

// Seven days are 604800 seconds; the 60 are already taken off here, so this value is used without
// subtracting again.
constexpr std::uint64_t k_default_lifetime = 604740;

// A missing member and one of another type both read as "", so callers cannot tell them apart.
std::string string_member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string discord_tokens_text(const DiscordTokens& tokens) {
    Json object = Json::object();
    object["secret"] = tokens.secret;
    object["access"] = tokens.access;
    object["refresh"] = tokens.refresh;
    object["expires_at"] = tokens.expires_at;
    // Replacing bytes that are not UTF-8 keeps the dump from throwing, but such bytes do not
    // survive a round trip through the stored text.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

DiscordTokens discord_tokens_parse(std::string_view text) {
    Json object;
    try {
        object = Json::parse(text);
    } catch (const Json::exception&) {
        // Unreadable text is not reported: the caller gets the empty credential, which
        // discord_access_due counts as due.
        return {};
    }
    if (!object.is_object())
        return {};
    DiscordTokens tokens;
    tokens.secret = string_member(object, "secret");
    tokens.access = string_member(object, "access");
    tokens.refresh = string_member(object, "refresh");
    const auto expires = object.find("expires_at");
    // Json keeps signed and unsigned integers apart, so both kinds are tried. A negative,
    // fractional or missing value leaves 0, which makes the access token due at once.
    if (expires != object.end() && expires->is_number_unsigned())
        tokens.expires_at = expires->get<std::uint64_t>();
    else if (expires != object.end() && expires->is_number_integer() && expires->get<std::int64_t>() >= 0)
        tokens.expires_at = static_cast<std::uint64_t>(expires->get<std::int64_t>());
    return tokens;
}

std::uint64_t discord_expires_at(const Json& reply, std::uint64_t now) {
    std::uint64_t lifetime = k_default_lifetime;
    // `find` is only asked of an object; for anything else the default lifetime stands.
    const auto found = reply.is_object() ? reply.find("expires_in") : reply.end();
    if (reply.is_object() && found != reply.end()) {
        std::optional<std::uint64_t> whole;
        if (found->is_number_unsigned())
            whole = found->get<std::uint64_t>();
        else if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
            whole = static_cast<std::uint64_t>(found->get<std::int64_t>());
        // Ending 60 seconds early renews the token before Discord drops it: 3600 becomes 3540. The
        // test keeps a short lifetime such as 30 from wrapping below zero; it becomes 0, due
        // immediately.
        if (whole)
            lifetime = *whole >= 60 ? *whole - 60 : 0;
    }
    // A lifetime that would pass the end of the clock's range is as good as no expiry.
    return lifetime > UINT64_MAX - now ? UINT64_MAX : now + lifetime;
}

// The moment of expiry itself already counts as due, and an empty access token is due whatever its
// time says.
bool discord_access_due(const DiscordTokens& tokens, std::uint64_t now) {
    return tokens.access.empty() || now >= tokens.expires_at;
}

std::vector<std::pair<std::string, std::string>> discord_token_form(TokenGrant grant, std::string_view client_id,
                                                                    std::string_view secret, std::string_view value) {
    std::vector<std::pair<std::string, std::string>> form{{"client_id", std::string(client_id)},
                                                          {"client_secret", std::string(secret)}};
    // Only the code grant carries the redirect address. The refresh grant sends the stored refresh
    // token under its own field name.
    if (grant == TokenGrant::Code) {
        form.emplace_back("grant_type", "authorization_code");
        form.emplace_back("code", std::string(value));
        form.emplace_back("redirect_uri", std::string(k_discord_redirect));
    } else {
        form.emplace_back("grant_type", "refresh_token");
        form.emplace_back("refresh_token", std::string(value));
    }
    return form;
}

Result<DiscordTokens> discord_token_reply(TokenGrant grant, const DiscordTokens& stored, long status,
                                          std::string_view body, std::uint64_t now) {
    // The status is judged before the body is parsed, so an error page that is not JSON is still
    // reported with its status and its text.
    if (status < 200 || status > 299) {
        const std::string_view reason = http_reason_phrase(status);
        // A 401 reads "answered 401 Unauthorized — check the client secret …: body". A status
        // without a known phrase, such as 418, reads "answered 418: body", with no doubled space.
        return fail(fmt::format("Discord's token endpoint answered {}{}{}: {}", status,
                                reason.empty() ? "" : " " + std::string(reason),
                                status == 401 ? " — check the client secret in Corvanta's settings" : "", body));
    }
    Json reply;
    try {
        reply = Json::parse(body);
    } catch (const Json::exception& error) {
        return fail(fmt::format("Discord's token endpoint sent something odd: {}", error.what()));
    }
    const auto access = reply.is_object() ? reply.find("access_token") : reply.end();
    // The order of the tests matters: `access` is dereferenced only once the reply is known to be
    // an object that has the member.
    if (!reply.is_object() || access == reply.end() || !access->is_string())
        return fail("Discord's reply carried no access token");
    DiscordTokens tokens;
    // The secret comes from the stored credential, because nothing in the reply is read for it;
    // leaving this out would lose it at the next save.
    tokens.secret = stored.secret;
    tokens.access = access->get<std::string>();
    const std::string refresh = string_member(reply, "refresh_token");
    // A refresh reply may leave out the refresh token, and then the stored one stays in use. After
    // a code grant the stored one is not carried over, since it belongs to an earlier
    // authorisation.
    tokens.refresh = !refresh.empty() ? refresh : grant == TokenGrant::Refresh ? stored.refresh : std::string();
    tokens.expires_at = discord_expires_at(reply, now);
    return tokens;
}

std::string discord_token_unreachable(std::string_view reason) {
    return fmt::format("could not reach Discord's token endpoint: {}", reason);
}

// An empty result is a normal answer for a status outside this table; discord_token_reply then
// leaves the phrase and its leading space out.
std::string_view http_reason_phrase(long status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
    }
}

}  // namespace corvanta::core

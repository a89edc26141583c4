// The Discord credential: the user's application secret and the tokens its authorisation gave,
// their stored text, the expiry rule, and what the token endpoint's reply makes of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

struct DiscordTokens {
    std::string secret;
    std::string access;
    std::string refresh;
    std::uint64_t expires_at = 0;
    bool operator==(const DiscordTokens&) const = default;
};

// Compact {secret, access, refresh, expires_at}.
std::string discord_tokens_text(const DiscordTokens& tokens);

// Members of the wrong type read as empty (or 0); text that is no JSON object is the empty credential.
DiscordTokens discord_tokens_parse(std::string_view text);

// Now plus `expires_in` less 60; 0 added below 60; seven days less 60 when it is missing, negative
// or not whole.
std::uint64_t discord_expires_at(const Json& reply, std::uint64_t now);

bool discord_access_due(const DiscordTokens& tokens, std::uint64_t now);

enum class TokenGrant { Code, Refresh };

inline constexpr std::string_view k_discord_redirect = "http://localhost";

// The form, in its field order, for one grant; `value` is the code or the stored refresh token.
std::vector<std::pair<std::string, std::string>> discord_token_form(TokenGrant grant, std::string_view client_id,
                                                                    std::string_view secret, std::string_view value);

// The credential a token reply makes, or the endpoint's failure sentence.
Result<DiscordTokens> discord_token_reply(TokenGrant grant, const DiscordTokens& stored, long status,
                                          std::string_view body, std::uint64_t now);

// "could not reach Discord's token endpoint: {}".
std::string discord_token_unreachable(std::string_view reason);

// The standard reason phrase of an HTTP status, empty when it has none.
std::string_view http_reason_phrase(long status);

}  // namespace corvanta::core

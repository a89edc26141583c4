// The pure Discord rules: frames and their ceiling, nonces, reply matching, refusal codes, the
// expiry rule, token replies, the `force` query and the two status shapes.
#include <gtest/gtest.h>

#include "core/discord/frame.hpp"
#include "core/discord/mute_rules.hpp"
#include "core/discord/request.hpp"
#include "core/discord/status.hpp"
#include "core/discord/tokens.hpp"

using namespace corvanta::core;

// Checks the Discord rules as plain functions from input to result, with no socket, clock or
// stored state. The cases follow one exchange: a request is framed and given a nonce, its reply is
// matched by that nonce, and the tokens that come back are dated, stored and reported. Times and
// ports are passed in as arguments, which keeps the expected values fixed. Several checks compare
// dumped text instead of Json values, so they also pin the order of members.
TEST(DiscordFrame, HeaderIsLittleEndianAndBodyCompact) {
    const std::string frame = ipc_frame_encode(1, Json{{"a", 1}});
    ASSERT_EQ(frame.size(), 8u + 7u);
    // The explicit length of 8 is needed because the literal holds zero bytes, and a string built
    // from the pointer alone would end after the first byte.
    EXPECT_EQ(frame.substr(0, 8), std::string("\x01\0\0\0\x07\0\0\0", 8));
    EXPECT_EQ(frame.substr(8), R"({"a":1})");
    // The last four bytes are the length, lowest byte first: 0x40 in the third place is 64 * 65536
    // = 4194304.
    std::array<std::uint8_t, 8> header{0x03, 0, 0, 0, 0x00, 0x00, 0x40, 0x00};
    EXPECT_EQ(ipc_header_decode(header).opcode, 3u);
    EXPECT_EQ(ipc_header_decode(header).length, 4194304u);
}

TEST(DiscordFrame, CeilingAcceptsExactlyFourMebibytes) {
    EXPECT_TRUE(ipc_length_check(4194304).ok());
    EXPECT_EQ(ipc_length_check(4194305).error(),
              "Discord announced a 4194305-byte frame, which is past the 4194304-byte ceiling — the stream is out of step");
    // An empty body is an error of its own, not an empty document.
    EXPECT_FALSE(ipc_body_parse("").ok());
    EXPECT_TRUE(ipc_body_parse("").error().starts_with("Discord sent something that is not JSON: "));
}

TEST(DiscordRequest, NoncesAndMatching) {
    // The first number is written in lower-case hex without a prefix; the second tells apart
    // requests that share the first.
    EXPECT_EQ(ipc_nonce(0xabc, 7), "abc-7");
    EXPECT_EQ(ipc_nonce(0, 0), "0-0");
    EXPECT_NE(ipc_nonce(5, 1), ipc_nonce(5, 2));
    EXPECT_EQ(ipc_request_body("GET_VOICE_SETTINGS", Json::object(), "n-1").dump(),
              R"({"cmd":"GET_VOICE_SETTINGS","args":{},"nonce":"n-1"})");
    // The event name is compared with its case, so only "ERROR" turns a matching reply into a
    // refusal.
    EXPECT_EQ(ipc_reply_kind(Json{{"nonce", "n-1"}, {"evt", "error"}}, "n-1"), ReplyKind::Answered);
    EXPECT_EQ(ipc_reply_kind(Json{{"nonce", "n-1"}, {"evt", "ERROR"}}, "n-1"), ReplyKind::Refused);
    // A nonce that is a number, missing or different does not match, and neither does a reply that
    // is no object.
    for (const Json& other : {Json{{"nonce", 1}}, Json{{"data", 1}}, Json{{"nonce", "n-2"}}, Json::array()})
        EXPECT_EQ(ipc_reply_kind(other, "n-1"), ReplyKind::Other) << other.dump();
}

TEST(DiscordRequest, RefusalCodes) {
    auto refusal = [](Json code) { return Json{{"evt", "ERROR"}, {"data", {{"message", "no"}, {"code", code}}}}; };
    // A code that is not a whole number, or is too large for a signed 64-bit integer, is reported
    // as 0, while negative codes are kept.
    EXPECT_EQ(ipc_refusal_text("X", refusal(2.5)), "Discord refused X: no (code 0)");
    EXPECT_EQ(ipc_refusal_text("X", refusal(-3)), "Discord refused X: no (code -3)");
    EXPECT_EQ(ipc_refusal_text("X", refusal(Json(18446744073709551615ull))), "Discord refused X: no (code 0)");
    EXPECT_EQ(ipc_refusal_text("X", Json{{"evt", "ERROR"}}), "Discord refused X: no reason given (code 0)");
}

TEST(DiscordRequest, HandshakeAnswer) {
    // A missing user name is still a successful handshake with an empty name; only the ERROR event
    // makes it fail.
    EXPECT_EQ(*ipc_handshake_answer(Json{{"data", {{"user", {{"username", "tester"}}}}}}), "tester");
    EXPECT_EQ(*ipc_handshake_answer(Json{{"data", {{"user", {{"username", ""}}}}}}), "");
    EXPECT_EQ(*ipc_handshake_answer(Json("text")), "");
    EXPECT_EQ(ipc_handshake_answer(Json{{"evt", "ERROR"}}).error(),
              "Discord refused the handshake: no reason given — check the client id");
}

TEST(DiscordTokens, ExpiryRule) {
    const std::uint64_t now = 1000;
    struct Case {
        Json reply;
        std::uint64_t expected;
    };
    // Sixty seconds are taken off the lifetime: 3600 gives now + 3540, and 30 would fall before
    // now, so it stops at now. A missing, negative or fractional lifetime counts as 604800
    // seconds, giving now + 604740.
    for (const Case& c : std::vector<Case>{{Json{{"expires_in", 3600}}, now + 3540},
                                           {Json{{"expires_in", 30}}, now},
                                           {Json::object(), now + 604740},
                                           {Json{{"expires_in", -5}}, now + 604740},
                                           {Json{{"expires_in", 3600.5}}, now + 604740}})
        EXPECT_EQ(discord_expires_at(c.reply, now), c.expected) << c.reply.dump();
    // Access is due when there is no access token or when expires_at is not later than now, so
    // 1000 is due at 1000 and 1001 is not.
    EXPECT_TRUE(discord_access_due({"s", "", "r", 5000}, now));
    EXPECT_TRUE(discord_access_due({"s", "a", "r", 1000}, now));
    EXPECT_FALSE(discord_access_due({"s", "a", "r", 1001}, now));
}

TEST(DiscordTokens, StoredTextAndBadMembers) {
    EXPECT_EQ(discord_tokens_text({"s", "a", "r", 9}), R"({"secret":"s","access":"a","refresh":"r","expires_at":9})");
    EXPECT_EQ(discord_tokens_parse(R"({"expires_at":9,"refresh":"r","access":"a","secret":"s"})"),
              (DiscordTokens{"s", "a", "r", 9}));
    // A negative, fractional or quoted expiry reads as 0 instead of failing the parse.
    for (const char* bad : {"-1", "1.5", "\"123\""})
        EXPECT_EQ(discord_tokens_parse(std::string(R"({"secret":"s","expires_at":)") + bad + "}").expires_at, 0u);
    EXPECT_EQ(discord_tokens_parse("[1]"), DiscordTokens{});
}

TEST(DiscordTokens, TokenReplies) {
    const DiscordTokens stored{"sec", "old", "keep", 1};
    // A refresh reply may leave out the refresh token, and the stored one is then kept. A code
    // grant starts afresh, so the old one must not carry over.
    EXPECT_EQ(discord_token_reply(TokenGrant::Refresh, stored, 200, R"({"access_token":"new"})", 10)->refresh, "keep");
    EXPECT_EQ(discord_token_reply(TokenGrant::Code, stored, 200, R"({"access_token":"new"})", 10)->refresh, "");
    // Only the 401 text carries the hint about the client secret; the 400 below gives just the
    // status and the body.
    EXPECT_EQ(discord_token_reply(TokenGrant::Code, stored, 401, "nope", 10).error(),
              "Discord's token endpoint answered 401 Unauthorized — check the client secret in Corvanta's settings: nope");
    EXPECT_EQ(discord_token_reply(TokenGrant::Code, stored, 400, "bad", 10).error(),
              "Discord's token endpoint answered 400 Bad Request: bad");
    EXPECT_TRUE(discord_token_reply(TokenGrant::Code, stored, 200, "<html>", 10)
                    .error()
                    .starts_with("Discord's token endpoint sent something odd: "));
    EXPECT_EQ(discord_token_reply(TokenGrant::Code, stored, 200, R"({"token_type":"x"})", 10).error(),
              "Discord's reply carried no access token");
}

TEST(DiscordMuteRules, ForceQuery) {
    // The value must match exactly: upper case fails, and %31 is not decoded to 1.
    for (const char* yes : {"force=yes", "x=1&force=true", "force=1"})
        EXPECT_TRUE(unmute_forced(yes)) << yes;
    for (const char* no : {"force=TRUE", "force", "force=%31", "force=on", ""})
        EXPECT_FALSE(unmute_forced(no)) << no;
    // The first question mark splits the target, and later ones belong to the query.
    EXPECT_EQ(request_query("/unmute?force=1?x"), "force=1?x");
    EXPECT_EQ(request_path("/unmute?force=1"), "/unmute");
}

TEST(DiscordMuteRules, HostAndToken) {
    EXPECT_TRUE(mute_host_allowed("127.0.0.1:7900", 7900));
    EXPECT_TRUE(mute_host_allowed("localhost:7900", 7900));
    // The port is part of the match, so a loopback address without it is refused, as is an absent
    // host.
    EXPECT_FALSE(mute_host_allowed("127.0.0.1", 7900));
    EXPECT_FALSE(mute_host_allowed("evil.test:7900", 7900));
    EXPECT_FALSE(mute_host_allowed(std::nullopt, 7900));
    EXPECT_EQ(*mute_presented_token("Bearer abc", ""), "abc");
    // Without a header the token is taken from the query.
    EXPECT_EQ(*mute_presented_token(std::nullopt, "force=1&token=xyz"), "xyz");
    EXPECT_FALSE(mute_presented_token("Basic abc", "").has_value());
}

TEST(DiscordStatus, BothShapesKeepTheirMemberOrder) {
    // The members are secret, access, refresh and expiry. The empty refresh token makes authorized
    // false here, and "r" makes it true in the record below, where the empty secret makes
    // configured false.
    const Json setting = discord_status_from_setting("42", {"s", "", "", 0}, true);
    EXPECT_EQ(setting.dump(),
              R"({"serving":false,"port":7900,"configured":true,"clientId":"42","hasClientId":true,"hasSecret":true,)"
              R"("authorized":false,"connected":false,"muted":null,"holding":false,"user":"","error":"","storage":true})");
    DiscordLiveView live{true, "42", true, false, true, "tester", ""};
    const Json record = discord_status_from_record(live, {"", "", "r", 0}, false);
    EXPECT_EQ(record["muted"], false);
    EXPECT_EQ(record["configured"], false);
    EXPECT_EQ(record["authorized"], true);
    EXPECT_EQ(record["storage"], false);
    // Named values are needed because the function takes a pointer, which also lets nullptr stand
    // for a setting that is absent.
    const Json spaced("  42 \t");
    const Json number(42);
    EXPECT_EQ(discord_client_id_setting(&spaced), "42");
    EXPECT_EQ(discord_client_id_setting(&number), "");
    EXPECT_EQ(discord_client_id_setting(nullptr), "");
}

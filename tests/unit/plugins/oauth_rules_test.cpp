// The sign-in rules without sockets: the manifest block, the form encoding both ways, PKCE and
// state, what the redirect listener answers, how token replies are read and what a session keeps.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/plugins/oauth_rules.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace oauth_rules_test {

// Flattens both outcomes of the check to one string, the error text or the port with the PKCE
// choice, so a single comparison covers accepted and refused blocks and a failure prints the
// reason.
std::string check_text(const Json& oauth) {
    auto checked = core::oauth_url_check({{"oauth", oauth}});
    if (!checked)
        return checked.error();
    return "port " + std::to_string(checked->redirect_port) + (checked->pkce ? " pkce" : " plain");
}

// Starts from a block that passes the check and overwrites it key by key, so a test names only the
// member it wants to break. Port 8765 in an expected text therefore means the port was left alone.
Json block(Json extra) {
    Json oauth = {{"authorizeUrl", "https://id.example/auth"}, {"tokenUrl", "https://id.example/token"},
                  {"redirectPort", 8765}};
    for (const auto& [key, value] : extra.items())
        oauth[key] = value;
    return oauth;
}

// A fixed clock in milliseconds, handed to the rules as an argument, so expiry times can be
// compared exactly.
constexpr std::int64_t now = 1'700'000'000'000;

// Puts a parsed reply on one line: access token, refresh token or "-" when there is none, scope in
// brackets, then the expiry as an offset from now. A refused reply gives its error text instead.
std::string reply_text(long status, std::string_view body) {
    auto reply = core::token_reply_read(status, body, now);
    if (!reply)
        return reply.error();
    return reply->access_token + " " + reply->refresh_token.value_or("-") + " [" + reply->scope + "] " +
           std::to_string(reply->expires_at - now);
}


TEST(OAuthRules, TheManifestBlockFirstFailureWins) {
    struct Case {
        Json permissions;
        std::string expected;
    };
    // An array, a member that is not an object and a missing member all read as not asking for
    // sign-in. The fourth case breaks both URLs and expects only the authorizeUrl message, which
    // pins the order of the checks. The last one shows that plain http is accepted for the
    // loopback address 127.0.0.1.
    const Case cases[] = {
        {Json::array(), "oauth: this plugin's manifest does not ask for it"},
        {{{"oauth", true}}, "oauth: this plugin's manifest does not ask for it"},
        {{{"net", {"x"}}}, "oauth: this plugin's manifest does not ask for it"},
        {{{"oauth", block({{"authorizeUrl", "http://id.example/auth"}, {"tokenUrl", 5}})}},
         "oauth: the manifest's authorizeUrl is not an https URL"},
        {{{"oauth", block({{"tokenUrl", 5}})}}, "oauth: the manifest's tokenUrl is not an https URL"},
        {{{"oauth", block({{"authorizeUrl", "http://127.0.0.1:9/auth"}})}}, "port 8765 pkce"},
    };
    for (const Case& c : cases) {
        auto checked = core::oauth_url_check(c.permissions);
        // The pkce suffix is fixed text here, since no case in this table touches that member;
        // check_text below reads the real flag.
        EXPECT_EQ(checked ? "port " + std::to_string(checked->redirect_port) + " pkce" : checked.error(), c.expected)
            << c.permissions;
    }

    const std::string no_port = "oauth: the manifest has no usable redirectPort";
    // The accepted range is 1024 to 65535 with both ends included. The type counts too: 8080.0 and
    // "8080" are refused although their value would fit.
    const std::pair<Json, std::string> ports[] = {
        {1023, no_port}, {1024, "port 1024 pkce"}, {65535, "port 65535 pkce"}, {65536, no_port},
        {-1, no_port},   {8080.0, no_port},        {"8080", no_port},          {nullptr, no_port},
    };
    for (const auto& [port, expected] : ports)
        EXPECT_EQ(check_text(block({{"redirectPort", port}})), expected) << port;
    EXPECT_EQ(check_text(block({{"pkce", false}})), "port 8765 plain");
    // Only a literal false turns PKCE off. The string "false", 0 and null all leave it on, so a
    // mistyped manifest value cannot drop it.
    for (const Json& kept_on : {Json(true), Json("false"), Json(0), Json(nullptr)})
        EXPECT_EQ(check_text(block({{"pkce", kept_on}})), "port 8765 pkce") << kept_on;
}

TEST(OAuthRules, FormEncodingAndQueryReadingAreEachOthersInverse) {
    // A space becomes a plus, and *-._ stay as they are while ~ is escaped. The é is escaped as
    // its two UTF-8 bytes, and an empty name with an empty value still writes its equals sign.
    EXPECT_EQ(core::form_urlencode({{"a b", "x*-._~"}, {"q", "é&=+/%"}, {"", ""}}),
              "a+b=x*-._%7E&q=%C3%A9%26%3D%2B%2F%25&=");
    EXPECT_EQ(core::form_urlencode({}), "");

    // Covers the odd shapes at once: empty segments are skipped, names are decoded before they are
    // compared (st%61te is state), and the first of two equal names wins.
    const std::string query = "&&st%61te=one&state=two&plus=a+b%2Bc&bare&bad=%E9%zz&empty=";
    struct Case {
        const char* name;
        std::optional<std::string> value;
    };
    // %E9 decodes to a lone byte that is not valid UTF-8 and turns into the replacement character,
    // while %zz is not hex and stays literal. A name without a value gives an empty string, which
    // differs from the nullopt of a missing name.
    const Case cases[] = {
        {"state", "one"},  {"plus", "a b+c"}, {"bare", ""},
        {"bad", "\xef\xbf\xbd%zz"}, {"empty", ""}, {"missing", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::query_pair_find(query, c.name), c.value) << c.name;

    const core::FormPairs pairs{{"redirect_uri", "http://127.0.0.1:1/callback"}, {"scope", "read write"}};
    const std::string encoded = core::form_urlencode(pairs);
    for (const auto& [name, value] : pairs)
        EXPECT_EQ(core::query_pair_find(encoded, name), value);

    // The four URLs below show how the joint is chosen: a question mark when there is no query,
    // nothing after a trailing question mark, otherwise an ampersand. The pairs go in front of the
    // fragment, a question mark inside the fragment does not count as a query, and the existing
    // %2f is not rewritten.
    const core::FormPairs added{{"a", "1 2"}};
    EXPECT_EQ(core::url_query_append("https://id.example/auth", added), "https://id.example/auth?a=1+2");
    EXPECT_EQ(core::url_query_append("https://id.example/auth?", added), "https://id.example/auth?a=1+2");
    EXPECT_EQ(core::url_query_append("https://id.example/auth?x=%2f#f?g", added), "https://id.example/auth?x=%2f&a=1+2#f?g");
    EXPECT_EQ(core::url_query_append("https://id.example/#f", added), "https://id.example/?a=1+2#f");
}

TEST(OAuthRules, PkceAndStateFromRandomBytes) {
    // RFC 7636, appendix B.
    const std::array<std::uint8_t, 32> bytes{116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96,
                                             125, 216, 173, 187, 186, 22,  212, 37, 77, 105, 214,
                                             191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    // 32 bytes are 256 bits, which base64url without padding writes as 43 characters.
    const std::string verifier = core::pkce_verifier(bytes);
    EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    // The challenge hashes the verifier's text, not the random bytes behind it, because the text
    // is what the server later receives and hashes.
    EXPECT_EQ(core::pkce_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    // Small and high bytes are mixed in to show two lower-case hex digits for each byte: 0x01 must
    // give 01, and 16 bytes must give 32 characters.
    const std::array<std::uint8_t, 16> state{0x00, 0x01, 0x7f, 0x80, 0xab, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    EXPECT_EQ(core::oauth_state(state), "00017f80abff00000000000000000010");
    // The path has to agree with the one oauth_redirect_outcome accepts, or a genuine redirect
    // would be answered with 404.
    EXPECT_EQ(core::oauth_redirect_uri(8765), "http://127.0.0.1:8765/callback");
}

TEST(OAuthRules, ThePairsOfEachRequestInOrder) {
    using Pairs = core::FormPairs;
    const std::optional<std::string> verifier = "v";
    // The authorize request carries only the hashed challenge; the verifier itself first appears
    // in the exchange pairs below. An empty scope is left out, not sent as an empty member.
    EXPECT_EQ(core::oauth_authorize_pairs("id", "uri", "st", "", verifier),
              (Pairs{{"response_type", "code"}, {"client_id", "id"}, {"redirect_uri", "uri"}, {"state", "st"},
                     {"code_challenge_method", "S256"}, {"code_challenge", core::pkce_challenge("v")}}));
    // Without a verifier both challenge members disappear together.
    EXPECT_EQ(core::oauth_authorize_pairs("id", "uri", "st", "a b", std::nullopt),
              (Pairs{{"response_type", "code"}, {"client_id", "id"}, {"redirect_uri", "uri"}, {"state", "st"},
                     {"scope", "a b"}}));
    EXPECT_EQ(core::oauth_exchange_pairs("c", "uri", "id", verifier),
              (Pairs{{"grant_type", "authorization_code"}, {"code", "c"}, {"redirect_uri", "uri"}, {"client_id", "id"},
                     {"code_verifier", "v"}}));
    // An empty client id adds no client_id pair.
    EXPECT_EQ(core::oauth_refresh_pairs("rt", ""), (Pairs{{"grant_type", "refresh_token"}, {"refresh_token", "rt"}}));
    EXPECT_EQ(core::oauth_refresh_pairs("rt", "id"),
              (Pairs{{"grant_type", "refresh_token"}, {"refresh_token", "rt"}, {"client_id", "id"}}));
}

TEST(OAuthRules, ClientIdAndScopeFromThePayload) {
    // Trimming goes beyond ASCII: the bytes e3 80 80 are the ideographic space U+3000. An id made
    // only of such blanks counts as missing, just like a number or a payload that is not an
    // object.
    EXPECT_EQ(core::oauth_client_id({{"clientId", "\xe3\x80\x80 abc\t\n"}}), "abc");
    for (const Json& payload : {Json{{"clientId", " \xe3\x80\x80 "}}, Json{{"clientId", 5}}, Json::object(), Json("abc")})
        EXPECT_FALSE(core::oauth_client_id(payload)) << payload;

    // A scope given as a string is passed on untouched, blanks included. An array is joined with
    // single spaces after dropping what is not a string, and an object or a missing member gives
    // an empty text.
    EXPECT_EQ(core::oauth_scope_text({{"scope", " as  is "}}), " as  is ");
    EXPECT_EQ(core::oauth_scope_text({{"scope", {"read", 5, "write", nullptr}}}), "read write");
    EXPECT_EQ(core::oauth_scope_text({{"scope", {{"read", true}}}}), "");
    EXPECT_EQ(core::oauth_scope_text(Json::object()), "");
}

TEST(OAuthRules, WhatTheRedirectListenerAnswers) {
    using Then = core::RedirectOutcome::Then;
    // What text holds depends on then: the decoded code for Code, the error message for Fail,
    // nothing for Next.
    struct Case {
        std::optional<core::RedirectTarget> target;
        int status;
        std::string headline;
        Then then;
        std::string text;
    };
    const std::string long_error(130, 'e');
    // The rows follow the order of the checks: path, state, error, code. The path must match
    // exactly, so a trailing slash gives 404 even with a good state. A wrong or absent state
    // yields Next, not Fail, so a stray request does not end the sign-in. An error member wins
    // over a code even when it is empty, and its text is cut to 120 characters.
    const Case cases[] = {
        {std::nullopt, 400, "Something is missing.", Then::Next, ""},
        {core::RedirectTarget{"/favicon.ico", ""}, 404, "Nothing here.", Then::Next, ""},
        {core::RedirectTarget{"/callback/", "state=good&code=c"}, 404, "Nothing here.", Then::Next, ""},
        {core::RedirectTarget{"/callback", "code=c"}, 400, "That did not come from Corvanta.", Then::Next, ""},
        {core::RedirectTarget{"/callback", "state=bad&code=c"}, 400, "That did not come from Corvanta.", Then::Next, ""},
        {core::RedirectTarget{"/callback", "state=good&error=&code=c"}, 200, "Sign-in was cancelled.", Then::Fail,
         "oauth: "},
        {core::RedirectTarget{"/callback", "state=good&error=" + long_error}, 200, "Sign-in was cancelled.",
         Then::Fail, "oauth: " + long_error.substr(0, 120)},
        {core::RedirectTarget{"/callback", "code=a%2Bb&state=good"}, 200, "Signed in.", Then::Code, "a+b"},
        {core::RedirectTarget{"/callback", "state=good&code="}, 400, "Something is missing.", Then::Fail,
         "oauth: the redirect carried no code"},
    };
    // The rule gets a predicate, not the expected state, so how the two are compared stays with
    // the caller.
    const auto matches = [](std::string_view presented) { return presented == "good"; };
    for (const Case& c : cases) {
        const auto outcome = core::oauth_redirect_outcome(c.target, matches);
        const std::string where = c.target ? c.target->path + "?" + c.target->query : "<unparsed>";
        EXPECT_EQ(outcome.status, c.status) << where;
        EXPECT_EQ(outcome.headline, c.headline) << where;
        EXPECT_EQ(outcome.then, c.then) << where;
        EXPECT_EQ(outcome.text, c.text) << where;
    }
    EXPECT_EQ(core::oauth_redirect_outcome(core::RedirectTarget{"/callback", "state=good&code=c"}, matches).detail,
              "You can close this tab and go back to Corvanta.");
    EXPECT_EQ(core::oauth_redirect_outcome(core::RedirectTarget{"/callback", "state=good"}, matches).detail,
              "No authorization code came back.");

    // The target is the second word of the request line. Leading blanks and tabs are tolerated,
    // and a line with fewer than two words gives an empty string.
    EXPECT_EQ(core::request_target("GET /callback?code=1 HTTP/1.1\r\n"), "/callback?code=1");
    EXPECT_EQ(core::request_target("  GET\t/x  "), "/x");
    EXPECT_EQ(core::request_target("GET"), "");
    EXPECT_EQ(core::request_target(""), "");
}

TEST(OAuthRules, TheReplyPageIsOneCompleteAnswer) {
    const std::string reply = core::oauth_redirect_reply(404, "Nothing here.", "You can close this tab.");
    const std::size_t head_end = reply.find("\r\n\r\n");
    // Must stop the test here: npos + 4 would wrap round to 3 and the substr calls below would cut
    // at a meaningless place.
    ASSERT_NE(head_end, std::string::npos);
    const std::string body = reply.substr(head_end + 4);
    // The announced length is compared with the bytes that really follow the blank line, since a
    // browser would cut the page or wait for more if they differed.
    EXPECT_EQ(reply.substr(0, head_end + 4), "HTTP/1.1 404 Not Found\r\ncontent-type: text/html; charset=utf-8\r\n"
                                             "content-length: " + std::to_string(body.size()) +
                                                 "\r\nconnection: close\r\n\r\n");
    EXPECT_TRUE(body.starts_with("<!doctype html>"));
    EXPECT_NE(body.find("<title>Corvanta</title>"), std::string::npos);
    EXPECT_NE(body.find(">Nothing here.</h1>"), std::string::npos);
    EXPECT_NE(body.find(">You can close this tab.</p>"), std::string::npos);
    EXPECT_EQ(body.find("<script"), std::string::npos);
    EXPECT_TRUE(core::oauth_redirect_reply(200, "Signed in.", "x").starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(core::oauth_redirect_reply(400, "x", "y").starts_with("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(OAuthRules, TokenRepliesAndTheirExpiry) {
    struct Case {
        long status;
        std::string body;
        std::string expected;
    };
    const std::string description(121, 'd');
    // Expiry is the lifetime less 60 seconds, in milliseconds: 3600 gives 3540000 and 90.5 gives
    // 30500. A missing or non-numeric lifetime counts as 3600, 604800 is capped at 86400, and -5
    // is raised to 0, giving -60000. For errors the description wins over the error code, members
    // that are not strings are passed over, and the HTTP status is the last resort. The oversized
    // body is all blanks, so its message shows that size is judged before parsing.
    const Case cases[] = {
        {200, R"({"access_token": "at", "refresh_token": "rt", "scope": "s", "expires_in": 3600})", "at rt [s] 3540000"},
        {200, R"({"access_token": "at"})", "at - [] 3540000"},
        {201, R"({"access_token": "at", "refresh_token": "", "scope": 5, "expires_in": 30})", "at - [] -30000"},
        {200, R"({"access_token": "at", "expires_in": 604800})", "at - [] 86340000"},
        {200, R"({"access_token": "at", "expires_in": 90.5})", "at - [] 30500"},
        {200, R"({"access_token": "at", "expires_in": -5})", "at - [] -60000"},
        {200, R"({"access_token": "at", "expires_in": "3600"})", "at - [] 3540000"},
        {400, R"({"error": "invalid_grant"})", "oauth: invalid_grant"},
        {400, R"({"error": "invalid_grant", "error_description": "used"})", "oauth: used"},
        {400, R"({"error": 5, "error_description": null})", "oauth: HTTP 400"},
        {401, R"({"error_description": ")" + description + R"("})", "oauth: " + description.substr(0, 120)},
        {500, "{}", "oauth: HTTP 500"},
        {200, R"({"access_token": ""})", "oauth: HTTP 200"},
        {200, R"(["access_token"])", "oauth: HTTP 200"},
        {302, R"({"access_token": "at"})", "oauth: HTTP 302"},
        {200, "", "oauth: the token endpoint answered 200 with something that is not JSON"},
        {503, "<html>", "oauth: the token endpoint answered 503 with something that is not JSON"},
        {200, std::string(core::k_token_body_limit + 1, ' '), "oauth: the token endpoint answered with far too much"},
    };
    // Only the start of the body is printed, which keeps the oversized case from flooding the log.
    for (const Case& c : cases)
        EXPECT_EQ(reply_text(c.status, c.body), c.expected) << c.status << " " << c.body.substr(0, 80);

    // Cut at 120 characters, not bytes.
    std::string wide;
    for (int i = 0; i < 130; ++i)
        wide += "\xc3\xa9";
    // Each é takes two bytes, so 120 characters are 240 bytes; a cut by bytes would keep only 60
    // of them.
    EXPECT_EQ(core::oauth_said(wide), "oauth: " + wide.substr(0, 240));
}

TEST(OAuthRules, WhatASessionKeepsAndWhenItsTokenIsGood) {
    core::TokenReply signed_in{"at", std::nullopt, "", now + 1000};
    const Json session = core::oauth_session_record(signed_in, "asked", "client");
    // Comparing the dumped text pins the member order as well as the values. The absent refresh
    // token is stored as null, and the empty granted scope falls back to the one asked for.
    EXPECT_EQ(session.dump(),
              R"({"accessToken":"at","refreshToken":null,"scope":"asked","expiresAt":1700000001000,"clientId":"client"})");
    signed_in.scope = "granted";
    EXPECT_EQ(core::oauth_session_record(signed_in, "asked", "client")["scope"], "granted");

    // The token is good strictly before expiresAt, and no further margin is taken here because
    // token_reply_read has already subtracted its 60 seconds.
    EXPECT_EQ(core::oauth_token_current(session, now + 999), "at");
    EXPECT_FALSE(core::oauth_token_current(session, now + 1000));
    EXPECT_FALSE(core::oauth_token_current({{"accessToken", ""}, {"expiresAt", now + 1000}}, now));
    // The time lies five seconds ahead but is a floating-point number, and only an integer
    // expiresAt is accepted.
    EXPECT_FALSE(core::oauth_token_current({{"accessToken", "at"}, {"expiresAt", 1.7e12 + 5000}}, now));
    EXPECT_EQ(core::oauth_refresh_token_of(session), "");

    const Json stored = {{"accessToken", "old"}, {"refreshToken", "rt"}, {"scope", "kept"}, {"expiresAt", 0},
                         {"clientId", 7}};
    // A refresh reply may leave out the refresh token and the scope; the old ones are then kept,
    // or the session could not be refreshed again. The stored clientId is a number and becomes an
    // empty string.
    const Json refreshed = core::oauth_refreshed_record(stored, {"new", std::nullopt, "", now}, "rt");
    EXPECT_EQ(refreshed.dump(),
              R"({"accessToken":"new","refreshToken":"rt","scope":"kept","expiresAt":1700000000000,"clientId":""})");
    const Json replaced = core::oauth_refreshed_record(stored, {"new", "rt-2", "wider", now}, "rt");
    EXPECT_EQ(replaced["refreshToken"], "rt-2");
    EXPECT_EQ(replaced["scope"], "wider");

    // The first argument is reported as available. Being authorized needs both that and a session,
    // and without either one the scope is blanked.
    EXPECT_EQ(core::oauth_status_answer(true, session), Json({{"authorized", true}, {"scope", "asked"}, {"available", true}}));
    EXPECT_EQ(core::oauth_status_answer(true, nullptr), Json({{"authorized", false}, {"scope", ""}, {"available", true}}));
    EXPECT_EQ(core::oauth_status_answer(false, session),
              Json({{"authorized", false}, {"scope", ""}, {"available", false}}));
}

}  // namespace oauth_rules_test
}  // namespace

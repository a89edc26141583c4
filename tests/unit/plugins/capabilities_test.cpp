// The capability gate: kind names, permission tests and their texts, the
// URL and host rules, the throttle, the argument readings and the "resume" body.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/plugins/capabilities.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace capabilities_test {

// Folds both outcomes of capability_route into one string, so that a table can list grants and
// refusals side by side. The "routed " prefix keeps a kind's name from being mistaken for an error
// text.
std::string route_text(std::string_view kind, const Json& permissions) {
    auto routed = core::capability_route(kind, permissions);
    return routed ? "routed " + std::string((*routed)->name) : routed.error();
}

// Every permission in its accepted form. A refusal against this object can therefore only come
// from the kind's name.
const Json k_everything = Json::parse(R"({
    "open": ["example.com"], "browse": ["example.com"], "net": ["api.example.com"], "storage": true,
    "secrets": true, "assets": true, "media": true, "claude": true,
    "oauth": {"authorizeUrl": "https://example.com/a", "tokenUrl": "https://example.com/t", "redirectPort": 4000}})");


TEST(CapabilityRoute, EveryKindWithoutItsPermissionIsRefusedByThePermissionKey) {
    // The refusal names the permission key and not the kind: "fetch" and "relay" both answer with
    // "net", and "storage.get" with "storage". "wait" and "randomBytes" need no permission and are
    // routed even with an empty object.
    const std::pair<const char*, const char*> cases[] = {
        {"open", "open: this plugin's manifest does not ask for it"},
        {"browse", "browse: this plugin's manifest does not ask for it"},
        {"wait", "routed wait"},
        {"randomBytes", "routed randomBytes"},
        {"claude.usage", "claude: this plugin's manifest does not ask for it"},
        {"media.state", "media: this plugin's manifest does not ask for it"},
        {"media.command", "media: this plugin's manifest does not ask for it"},
        {"fetch", "net: this plugin's manifest does not ask for it"},
        {"relay", "net: this plugin's manifest does not ask for it"},
        {"storage.get", "storage: this plugin's manifest does not ask for it"},
        {"storage.set", "storage: this plugin's manifest does not ask for it"},
        {"storage.keys", "storage: this plugin's manifest does not ask for it"},
        {"secrets.get", "secrets: this plugin's manifest does not ask for it"},
        {"secrets.set", "secrets: this plugin's manifest does not ask for it"},
        {"oauth.token", "oauth: this plugin's manifest does not ask for it"},
        {"oauth.clear", "oauth: this plugin's manifest does not ask for it"},
        {"oauth.status", "oauth: this plugin's manifest does not ask for it"},
        {"oauth.authorize", "oauth: this plugin's manifest does not ask for it"},
        {"assets.open", "assets: this plugin's manifest does not ask for it"},
        {"assets.list", "assets: this plugin's manifest does not ask for it"},
        {"assets.write", "assets: this plugin's manifest does not ask for it"},
        {"assets.close", "assets: this plugin's manifest does not ask for it"},
    };
    // Ties this table to the real one: a kind added to CAPABILITY_KINDS fails here until it has a
    // row above with its expected text.
    ASSERT_EQ(std::size(cases), core::CAPABILITY_KINDS.size());
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ(route_text(kind, Json::object()), text) << kind;
        // Permissions that are not an object grant nothing either.
        EXPECT_EQ(route_text(kind, Json::array({"open", "net"})), text) << kind;
    }
}

TEST(CapabilityRoute, OnlyTheExactFormGrants) {
    // Three forms grant. A switch such as "media" must be the boolean true, so "true" and 1 fail.
    // A host list must be an array with at least one entry. "oauth" must be an object, and an
    // empty one is enough at this point.
    struct Case {
        const char* kind;
        const char* permissions;
        std::string expected;
    };
    const Case cases[] = {
        {"media.state", R"({"media": true})", "routed media.state"},
        {"media.state", R"({"media": "true"})", "media: this plugin's manifest does not ask for it"},
        {"media.state", R"({"media": 1})", "media: this plugin's manifest does not ask for it"},
        {"media.state", R"({"media": false})", "media: this plugin's manifest does not ask for it"},
        {"open", R"({"open": ["example.com"]})", "routed open"},
        {"open", R"({"open": []})", "open: this plugin's manifest does not ask for it"},
        {"open", R"({"open": true})", "open: this plugin's manifest does not ask for it"},
        {"open", R"({"open": "example.com"})", "open: this plugin's manifest does not ask for it"},
        // One list per kind: `net` does not open pages.
        {"open", R"({"net": ["example.com"]})", "open: this plugin's manifest does not ask for it"},
        // The contents of `oauth` are its kinds' to check; the gate wants an object.
        {"oauth.status", R"({"oauth": {}})", "routed oauth.status"},
        {"oauth.status", R"({"oauth": true})", "oauth: this plugin's manifest does not ask for it"},
        {"oauth.status", R"({"oauth": ["x"]})", "oauth: this plugin's manifest does not ask for it"},
        // Manifest keys that no kind needs grant nothing here.
        {"media.state", R"({"notifications": true, "hotkeys": ["Ctrl+K"]})",
         "media: this plugin's manifest does not ask for it"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route_text(c.kind, Json::parse(c.permissions)), c.expected) << c.kind << " " << c.permissions;
}

TEST(CapabilityRoute, UnknownKindsAreNamedAsSentAndComeBeforeThePermission) {
    // The kind is looked up first and with its exact case, so "Open" is unknown even with all
    // permissions held. The calls with no permissions get the same text, not a refusal by
    // permission key.
    EXPECT_EQ(route_text("Open", k_everything), "unknown capability \"Open\"");
    EXPECT_EQ(route_text("randombytes", k_everything), "unknown capability \"randombytes\"");
    EXPECT_EQ(route_text("", Json::object()), "unknown capability \"\"");
    EXPECT_EQ(route_text("storage.delete", Json::object()), "unknown capability \"storage.delete\"");
}

TEST(CapabilityRoute, EveryKindIsRoutedOnceItsPermissionPasses) {
    // Runs over the table itself, so a new kind is covered at once; if it needs a new permission
    // key, k_everything must gain that key too.
    for (const auto& row : core::CAPABILITY_KINDS)
        EXPECT_EQ(route_text(row.name, k_everything), "routed " + std::string(row.name));
    EXPECT_EQ(route_text("fetch", Json::object()), "net: this plugin's manifest does not ask for it");
}

TEST(CapabilityKinds, WhatEachKindUses) {
    // Copies the row that the lookup points to. The result is dereferenced unchecked, so the name
    // must be one that exists in the table.
    auto row = [](const char* name) { return *core::capability_kind_find(name); };
    EXPECT_TRUE(row("fetch").network);
    EXPECT_TRUE(row("relay").network);
    // "oauth.token" is the case with two flags set; "assets.write" below shows that assets and
    // store are separate flags.
    EXPECT_TRUE(row("oauth.token").network && row("oauth.token").store);
    EXPECT_TRUE(row("storage.get").store && !row("storage.get").network);
    EXPECT_TRUE(row("secrets.set").store);
    EXPECT_TRUE(row("assets.write").assets && !row("assets.write").store);
    EXPECT_FALSE(row("open").network || row("open").store || row("open").assets);
    // The lookup by enumerator must land on the row with the matching name, which guards against
    // the enum and the table drifting apart.
    EXPECT_EQ(core::capability_kind_info(core::CapabilityKind::MediaCommand).name, "media.command");
}

TEST(UrlHostBare, AuthorityRules) {
    struct Case {
        const char* url;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"https://Example.COM/path", "example.com"},
        {"https://example.com:8443/x?y#z", "example.com"},
        {"https://user:pw@example.com:1/", "example.com"},
        {"https://a@b@example.com", "example.com"},
        {"https://example.com?q=a@b", "example.com"},
        {"https://[::1]:8080/", "[::1]"},
        {"https://[::1", "[::1]"},
        {"example.com/path", "example.com"},
        {"https:///path", std::nullopt},
        {"https://:443/", std::nullopt},
        {"", std::nullopt},
        {"https://ÄBC.example", "äbc.example"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::url_host_bare(c.url), c.host) << c.url;
}

TEST(HostAllowed, ExactHostIgnoringAsciiCaseAndPort) {
    // Entries that are not strings are passed over without spoiling the rest of the list, and the
    // mixed-case entry must still match a lower-case host.
    const Json list = Json::parse(R"([3, "Api.Example.com", null])");
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.example.com/v1", true},
        {"https://API.EXAMPLE.COM:8443/", true},
        {"https://me@api.example.com/", true},
        {"https://eu.api.example.com/", false},
        {"https://example.com/", false},
        {"https://api.example.com.evil.test/", false},
        {"https://api.example.com@evil.test/", false},
        {"https:///", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::host_allowed(list, c.url), c.allowed) << c.url;
    // A bare string is not a list and grants nothing, even when it equals the host.
    EXPECT_FALSE(core::host_allowed(Json("api.example.com"), "https://api.example.com/"));
    // Neither the scheme nor the port counts here, so plain http passes; open_target is where the
    // scheme is judged.
    EXPECT_TRUE(core::host_allowed(Json::parse(R"(["localhost"])"), "http://localhost:9999/"));
}

TEST(OpenTarget, HttpsRuleThenHostList) {
    // "x" and "localhost" are listed so that the short https address and the local http address
    // get past the host list, which leaves the scheme rule to decide.
    const Json permissions = Json::parse(R"({"open": ["Docs.Example.com", "x", "localhost"]})");
    struct Case {
        Json payload;
        std::string expected;  // the URL, or the refusal
    };
    const Case cases[] = {
        {{{"url", "https://docs.example.com/a"}}, "https://docs.example.com/a"},
        {{{"url", "HTTPS://docs.example.com/a"}}, "open: only https URLs may be opened"},
        {{{"url", "https://"}}, "open: only https URLs may be opened"},
        {{{"url", "https://x"}}, "https://x"},
        {{{"url", "http://localhost:3000/cb"}}, "http://localhost:3000/cb"},
        {{{"url", "http://localhost.evil.test/"}}, "open: only https URLs may be opened"},
        {{{"url", "http://localhost@evil.test/"}}, "open: only https URLs may be opened"},
        {{{"url", "https://api.docs.example.com/"}}, "open: api.docs.example.com is not in this plugin's manifest"},
        {{{"url", "https:///path"}}, "open:  is not in this plugin's manifest"},
        {{{"url", 5}}, "open: only https URLs may be opened"},
        {Json("https://docs.example.com/"), "open: only https URLs may be opened"},
        {Json::array({"https://docs.example.com/"}), "open: only https URLs may be opened"},
    };
    for (const auto& c : cases) {
        auto target = core::open_target(c.payload, permissions);
        EXPECT_EQ(target ? *target : target.error(), c.expected) << c.payload.dump();
    }
}

TEST(BrowseTarget, RequestShapeAndTheRefusalsNameBrowse) {
    const Json permissions = Json::parse(R"({"browse": ["example.com"]})");
    // The title is given first and the tile as a number. The answer has a fixed key order, and the
    // number turns into an empty string instead of failing the request.
    auto request = core::browse_target({{"title", "Docs"}, {"url", "https://example.com/d"}, {"tile", 4}}, permissions);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->dump(), R"({"url":"https://example.com/d","tile":"","title":"Docs"})");

    // These use the same two refusals as open_target, with "browse" as the prefix in place of
    // "open".
    EXPECT_EQ(core::browse_target({{"url", "http://example.com/"}}, permissions).error(),
              "browse: only https URLs may be opened");
    EXPECT_EQ(core::browse_target({{"url", "https://other.test/"}}, permissions).error(),
              "browse: other.test is not in this plugin's manifest");
}

TEST(BrowseAnswer, WhatThePageSaidBecomesTileOrText) {
    struct Case {
        const char* reply;
        std::string expected;
    };
    // Success needs "ok" to be the boolean true; the string "true" counts as a failure. On success
    // a tile that is missing or not a string becomes "", and other data such as "kind" is dropped.
    // On failure the page's own error text follows the prefix, with a fixed sentence when it gave
    // none.
    const Case cases[] = {
        {R"({"ok": true, "data": {"tile": "t7", "kind": "browser"}})", R"({"tile":"t7"})"},
        {R"({"ok": true})", R"({"tile":""})"},
        {R"({"ok": true, "data": {"tile": 7}})", R"({"tile":""})"},
        {R"({"ok": false, "error": "no tile with id t9"})", "browse: no tile with id t9"},
        {R"({"ok": false, "error": "the Corvanta window is not open"})", "browse: the Corvanta window is not open"},
        {R"({"ok": false})", "browse: Corvanta could not open that page"},
        {R"({"ok": "true", "data": {"tile": "t1"}})", "browse: Corvanta could not open that page"},
        {R"(null)", "browse: Corvanta could not open that page"},
    };
    for (const auto& c : cases) {
        auto answer = core::browse_answer(Json::parse(c.reply));
        EXPECT_EQ(answer ? answer->dump() : answer.error(), c.expected) << c.reply;
    }
}

TEST(CapabilityThrottle, OneSecondPerPluginSharedByOpenAndBrowse) {
    using namespace std::chrono_literals;
    core::CapabilityThrottle throttle;
    // Time is passed in, so the test steps through it without sleeping. All later moments are
    // offsets from this one.
    const auto start = core::CapabilityThrottle::Clock::time_point{} + 100s;

    ASSERT_TRUE(throttle.admit("a", "open", start));
    auto again = throttle.admit("a", "open", start + 400ms);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "open: too soon after the last one");
    // The time is kept per plugin and not per kind: an "open" from "a" also holds back its
    // "browse", while "b" is unaffected. The text names the kind that was refused.
    EXPECT_EQ(throttle.admit("a", "browse", start + 400ms).error(), "browse: too soon after the last one");
    EXPECT_TRUE(throttle.admit("b", "browse", start + 400ms));
    // Refusals left the time where the first call put it.
    EXPECT_FALSE(throttle.admit("a", "open", start + 999ms));
    // Exactly one second is enough. Had one of the refusals in between restarted the wait, this
    // call would fail too.
    EXPECT_TRUE(throttle.admit("a", "open", start + 1000ms));
    // The admitted call at 1000 ms starts a new second, so 1500 ms is only half way through it.
    EXPECT_FALSE(throttle.admit("a", "open", start + 1500ms));
}

TEST(CapabilityArguments, NumbersReadAndClamped) {
    // Seconds are held between 0 and 300 and fractions are kept. Anything that is not a number
    // waits 0 seconds, so the string "5" does not count as five.
    const std::pair<Json, double> waits[] = {
        {{{"seconds", 1000}}, 300}, {{{"seconds", -5}}, 0}, {{{"seconds", "5"}}, 0},
        {Json::object(), 0},        {{{"seconds", 0.25}}, 0.25}, {Json("x"), 0},
    };
    for (const auto& [payload, seconds] : waits)
        EXPECT_EQ(core::wait_seconds(payload), seconds) << payload.dump();

    // Counts are held between 1 and 64, with 1 for a missing or non-numeric value, and fractions
    // are cut off: 2.9 gives 2. The large values need the limit applied before the conversion to
    // an integer, because converting a double outside the target's range is undefined in C++.
    const std::pair<Json, std::size_t> counts[] = {
        {Json::object(), 1},      {{{"count", 0}}, 1},   {{{"count", 64}}, 64},
        {{{"count", 65}}, 64},    {{{"count", 2.9}}, 2}, {{{"count", -3}}, 1},
        {{{"count", -3.5}}, 1},   {{{"count", "9"}}, 1}, {{{"count", 1e30}}, 64},
        {{{"count", 18446744073709551615ull}}, 64},
    };
    for (const auto& [payload, count] : counts)
        EXPECT_EQ(core::random_bytes_count(payload), count) << payload.dump();

    // Integers are held between 1 and 90, and anything else gives 7. Unlike the counts above, a
    // fraction is not cut: 30.5 gives 7, not 30. The largest unsigned value, which does not fit a
    // signed 64-bit integer, also gives 7 where 365 gives 90.
    const std::pair<Json, std::uint64_t> days[] = {
        {Json::object(), 7},    {{{"days", 0}}, 1},    {{{"days", 365}}, 90}, {{{"days", 30.5}}, 7},
        {{{"days", "30"}}, 7},  {{{"days", -4}}, 1},   {{{"days", 30}}, 30},
        {{{"days", 18446744073709551615ull}}, 7},
    };
    for (const auto& [payload, expected] : days)
        EXPECT_EQ(core::usage_days(payload), expected) << payload.dump();
}

TEST(CapabilityArguments, HexAndMediaCalls) {
    // The first two bytes are below 0x10, so they would lose a digit if the output were not padded
    // to two per byte.
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(core::random_bytes_hex(bytes), "000fa5ff");

    // The state call takes nothing from the payload: the name "play" is ignored and the value
    // stays null.
    auto state = core::media_call(core::CapabilityKind::MediaState, {{"name", "play"}});
    EXPECT_EQ(state.name, "state");
    EXPECT_TRUE(state.value.is_null());
    // A command without a name is not refused at this step; it comes out with an empty name and a
    // null value.
    auto bare = core::media_call(core::CapabilityKind::MediaCommand, Json::object());
    EXPECT_EQ(bare.name, "");
    EXPECT_TRUE(bare.value.is_null());
    auto full = core::media_call(core::CapabilityKind::MediaCommand, {{"name", "seek"}, {"value", {{"to", 3}}}});
    EXPECT_EQ(full.name, "seek");
    EXPECT_EQ(full.value.dump(), R"({"to":3})");
}

TEST(CapabilityResume, CarriesTheRequestIdAndEitherTheValueOrTheText) {
    // The request id goes back as it came, whether number, null or string. "value" holds the
    // result on success and the refusal text on failure, so a receiver must look at "ok" first.
    // Comparing the dumped text also fixes the key order.
    EXPECT_EQ(core::capability_resume(12, Json{{"tile", "t1"}}).dump(),
              R"({"cmd":"resume","reqId":12,"ok":true,"value":{"tile":"t1"}})");
    EXPECT_EQ(core::capability_resume(nullptr, core::fail("open: too soon after the last one")).dump(),
              R"({"cmd":"resume","reqId":null,"ok":false,"value":"open: too soon after the last one"})");
    // A null result is still a success and keeps its "value" key.
    EXPECT_EQ(core::capability_resume("r", Json(nullptr)).dump(), R"({"cmd":"resume","reqId":"r","ok":true,"value":null})");
}

}  // namespace capabilities_test
}  // namespace

// The link's wire rules at their boundaries: routes, the steps of the request check, the poll
// query, the answers of results, and how a page's studio_command payload is read.
#include <gtest/gtest.h>

#include "core/studio/wire.hpp"

using namespace corvanta::core;

namespace {
namespace wire_test {

// Checks the rules for requests on the local link one at a time, from plain strings and JSON with
// no socket involved. The order roughly follows a request: route and method, token, Host header,
// content type, then the query or body. The checks on the request itself are strict and answer
// with false, an empty value or no value, while the command payload reader replaces what it can't
// use with defaults.
TEST(LinkWire, RoutesAreExactPathsWithTheirMethods) {
    EXPECT_EQ(link_route("/studio/poll?session=s1&wait=20"), LinkRoute::Poll);
    // The query is cut off before matching, but the path is compared as it stands: a trailing
    // slash, another case or a bare prefix is no route.
    for (const char* target : {"/studio", "/studio/", "/studio/ping/", "/studio/hello/", "/Studio/ping", "/hook", "*"})
        EXPECT_EQ(link_route(target), LinkRoute::NotFound) << target;
    // Ping may be read with GET, whereas hello and event refuse it.
    EXPECT_TRUE(link_method_allowed(LinkRoute::Ping, LinkMethod::Get));
    EXPECT_TRUE(link_method_allowed(LinkRoute::Poll, LinkMethod::Post));
    EXPECT_FALSE(link_method_allowed(LinkRoute::Hello, LinkMethod::Get));
    EXPECT_FALSE(link_method_allowed(LinkRoute::Event, LinkMethod::Get));
    EXPECT_FALSE(link_method_allowed(LinkRoute::Ping, LinkMethod::Other));
}

TEST(LinkWire, OnlyPrintableAsciiAndTabsArePresentedAsAToken) {
    EXPECT_EQ(link_token_presented(std::nullopt), "");
    EXPECT_EQ(link_token_presented("ab\tc ~"), "ab\tc ~");
    // 0x7F comes right after '~', the last printable character. One bad byte empties the whole
    // token instead of being removed from it, and the result then equals that of an absent header.
    for (std::string_view bad : {std::string_view("abc\x7F"), std::string_view("abc\x80"), std::string_view("a\x01"),
                                 std::string_view("\xC3\xA9")})
        EXPECT_EQ(link_token_presented(bad), "") << bad;
}

TEST(LinkWire, HostMustNameLoopbackWithTheBoundPort) {
    const std::pair<std::optional<std::string_view>, bool> cases[] = {
        {"127.0.0.1:34990", true}, {"localhost:34990", true}, {"LocalHost:34990", true},
        {"127.0.0.1", false},      {"localhost", false},      {"127.0.0.1:34991", false},
        {"evil.example:34990", false}, {"127.0.0.1:34990.", false}, {"", false}, {std::nullopt, false},
    };
    for (const auto& [host, allowed] : cases)
        EXPECT_EQ(link_host_allowed(host, 34990), allowed) << host.value_or("<none>");
}

TEST(LinkWire, JsonContentTypes) {
    // Case, outer blanks and parameters do not matter, and a subtype ending in "+json" counts too.
    for (const char* type : {"application/json", "Application/JSON", "application/json; charset=utf-8",
                             "application/vnd.corvanta+json", " application/json "})
        EXPECT_TRUE(json_content_type(type)) << type;
    // "application/+json" has no name before the plus, and the word json inside a boundary
    // parameter proves nothing.
    for (const char* type : {"text/plain", "text/json", "application/x-www-form-urlencoded", "application/+json",
                             "application/jsonx", "", "multipart/form-data; boundary=json"})
        EXPECT_FALSE(json_content_type(type)) << type;
}

TEST(LinkWire, PollQueries) {
    struct Case {
        const char* query;
        bool parses;
        const char* session;
        std::optional<std::uint64_t> wait;
    };
    // Values are decoded first: "s%31" reads as s1 and '+' as a blank, so "wait=+5" is no longer a
    // number. A repeated key spoils the query even when the key is unknown, and so does "%FF",
    // which is not valid UTF-8. A missing wait stays apart from a wait of 0, and
    // 18446744073709551615 is the largest value that fits.
    const Case cases[] = {
        {"session=s1&wait=20", true, "s1", 20},
        {"", true, "", std::nullopt},
        {"wait=0&other=1&other=2", false, "", std::nullopt},
        {"session=s%31&x", true, "s1", std::nullopt},
        {"session=a+b", true, "a b", std::nullopt},
        {"wait=18446744073709551615", true, "", 18446744073709551615ull},
        {"wait=18446744073709551616", false, "", std::nullopt},
        {"wait=-1", false, "", std::nullopt},
        {"wait=abc", false, "", std::nullopt},
        {"wait=", false, "", std::nullopt},
        {"wait=+5", false, "", std::nullopt},
        {"session=s1&session=s2", false, "", std::nullopt},
        {"wait=1&wait=1", false, "", std::nullopt},
        {"session=%zz", false, "", std::nullopt},
        {"session=%4", false, "", std::nullopt},
        {"session=%FF", false, "", std::nullopt},
    };
    for (const Case& one : cases) {
        const auto read = poll_query_read(one.query);
        ASSERT_EQ(read.has_value(), one.parses) << one.query;
        // A refused query has no fields to compare.
        if (!read)
            continue;
        EXPECT_EQ(read->session, one.session) << one.query;
        EXPECT_EQ(read->wait, one.wait) << one.query;
    }
}

TEST(LinkWire, PollWaitHonoursOneToTwentyFourSeconds) {
    // Zero does not mean an immediate answer: it gets 25 like a missing or too large value. The
    // last case has to be compared while unsigned, because as a signed number it would turn into
    // -1.
    const std::pair<std::optional<std::uint64_t>, long> cases[] = {
        {1, 1}, {24, 24}, {0, 25}, {25, 25}, {30, 25}, {std::nullopt, 25}, {18446744073709551615ull, 25}};
    for (const auto& [asked, seconds] : cases)
        EXPECT_EQ(poll_wait(asked).count(), seconds);
}

TEST(LinkWire, OnlyTheBooleanTrueIsASuccessfulResult) {
    // A success without a value answers null. In a failure the value becomes the error text if it
    // is a string, even an empty one, and otherwise a fixed sentence takes its place. The string
    // "true" and the number 1 both count as failures.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":"c2","ok":true})", R"({"ok":true,"value":null})"},
        {R"({"ok":true,"value":{"a":[1]}})", R"({"ok":true,"value":{"a":[1]}})"},
        {R"({"ok":false,"value":"no such instance"})", R"({"ok":false,"error":"no such instance"})"},
        {R"({"ok":false,"value":""})", R"({"ok":false,"error":""})"},
        {R"({"ok":"true","value":"said true"})", R"({"ok":false,"error":"said true"})"},
        {R"({"ok":1,"value":5})", R"({"ok":false,"error":"the plugin refused"})"},
        {R"({})", R"({"ok":false,"error":"the plugin refused"})"},
    };
    for (const auto& [body, answer] : cases)
        EXPECT_EQ(result_answer(Json::parse(body)).dump(), answer) << body;
}

TEST(LinkWire, CommandPayloadsAreReadLeniently) {
    struct Case {
        const char* payload;
        const char* session;
        const char* name;
        const char* args;
        long long timeout;
    };
    // A timeout of 0 is kept, while a fraction, a negative number or a string gives 15000. A
    // number above the signed 64-bit range is held at its maximum instead of wrapping to -1.
    // Missing args become an empty object, but an explicit null is passed on as null.
    const Case cases[] = {
        {R"({"session":"s1","name":"run","args":[1],"timeout":0})", "s1", "run", "[1]", 0},
        {R"({"session":"s1","name":"run"})", "s1", "run", "{}", 15000},
        {R"({"timeout":2500.5})", "", "", "{}", 15000},
        {R"({"timeout":-1})", "", "", "{}", 15000},
        {R"({"timeout":"5"})", "", "", "{}", 15000},
        {R"({"timeout":2500,"args":null})", "", "", "null", 2500},
        {R"({"session":5,"name":["x"]})", "", "", "{}", 15000},
        {R"({"timeout":18446744073709551615})", "", "", "{}", 9223372036854775807},
        {R"([{"session":"s1"}])", "", "", "{}", 15000},
        {R"("s1")", "", "", "{}", 15000},
    };
    for (const Case& one : cases) {
        const StudioCommandPayload read = studio_command_payload_read(Json::parse(one.payload));
        EXPECT_EQ(read.session, one.session) << one.payload;
        EXPECT_EQ(read.name, one.name) << one.payload;
        EXPECT_EQ(read.args.dump(), one.args) << one.payload;
        EXPECT_EQ(read.timeout.count(), one.timeout) << one.payload;
    }
}

}  // namespace wire_test
}  // namespace

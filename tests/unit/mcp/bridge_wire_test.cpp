// The bridge file, the request and answer lines, the line limit and the page leg's rules.
#include <gtest/gtest.h>

#include "core/mcp/bridge_forward.hpp"
#include "core/mcp/bridge_wire.hpp"
#include "core/terminals/line_buffer.hpp"

using corvanta::core::Json;
using corvanta::core::LineBuffer;
namespace core = corvanta::core;

// Pins the exact texts and fallback values of the bridge helpers, together with the LineBuffer
// that cuts a byte stream into lines. A BridgeCall becomes one JSON line ending in a line feed,
// and bridge_request_read takes such an object apart again, putting defaults where a field is
// missing or has the wrong type. For the page leg, a request event carries a rid, the reply is
// matched by that rid and reduced to three fields, and the verb decides the waiting time. Most
// JSON is compared as dumped text, so key order counts as part of the result.
TEST(BridgeFile, WrittenPrettyWithoutAFinalLineEnd) {
    EXPECT_EQ(core::bridge_file_text("/run/user/1000/corvanta/corvanta-bridge", "ab12", 4242),
              "{\n  \"protocol\": 1,\n  \"endpoint\": \"/run/user/1000/corvanta/corvanta-bridge\",\n"
              "  \"token\": \"ab12\",\n  \"pid\": 4242\n}");
}

// Both keys must be present, but their types are forgiven: an endpoint that is not a string gives
// the default passed in, and a token that is not a string reads as empty. An empty endpoint string
// is kept and does not turn into the default.
TEST(BridgeFile, ReadNeedsEndpointAndToken) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::string>> read;
    } cases[] = {
        {R"({"protocol":1,"endpoint":"/r/s","token":"t","pid":1})", std::pair{"/r/s", "t"}},
        {R"({"endpoint":5,"token":"t"})", std::pair{"/default", "t"}},
        {R"({"endpoint":"","token":null})", std::pair{"", ""}},
        {R"({"endpoint":"/r/s"})", std::nullopt},
        {R"({"token":"t"})", std::nullopt},
        {R"(["/r/s","t"])", std::nullopt},
        {"{\"endpoint\":", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = core::bridge_file_read(c.text, "/default");
        // This has to stop the test on a mismatch, because the expected value is dereferenced
        // below whenever a value was read.
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(read->endpoint, c.read->first) << c.text;
            EXPECT_EQ(read->token, c.read->second) << c.text;
        }
    }
}

TEST(BridgeLines, RequestLineAndTheServerReadingOfIt) {
    // The 60 seconds stay with the caller; the timeout does not appear in the request line.
    core::BridgeCall call{"send", Json::parse(R"({"tile":"inst1","text":"ü"})"), std::chrono::seconds(60)};
    EXPECT_EQ(core::bridge_request_line(call, "tok"),
              "{\"id\":1,\"token\":\"tok\",\"cmd\":\"send\",\"args\":{\"tile\":\"inst1\",\"text\":\"ü\"}}\n");

    // An id counts only as an integer within signed 64 bits, so 9223372036854775808, one past the
    // maximum, and 4.0 both read as 0. Missing args become {}, but args that are present are
    // passed on as they are, even null or an array.
    struct Case {
        const char* line;
        std::int64_t id;
        std::string token;
        std::string verb;
        std::string args;
    } cases[] = {
        {R"({"id":42,"token":"t","cmd":"list","args":{"a":1}})", 42, "t", "list", R"({"a":1})"},
        {R"({"id":"x","token":7,"cmd":5})", 0, "", "", "{}"},
        {R"({"id":-9223372036854775808,"args":[1]})", INT64_MIN, "", "", "[1]"},
        {R"({"id":9223372036854775808})", 0, "", "", "{}"},
        {R"({"id":4.0,"args":null})", 0, "", "", "null"},
        {"[1]", 0, "", "", "{}"},
    };
    for (const auto& c : cases) {
        auto read = core::bridge_request_read(Json::parse(c.line));
        EXPECT_EQ(read.id, c.id) << c.line;
        EXPECT_EQ(read.token, c.token) << c.line;
        EXPECT_EQ(read.verb, c.verb) << c.line;
        EXPECT_EQ(read.args.dump(), c.args) << c.line;
    }
}

TEST(BridgeLines, AnswerIdGoesLastOrWhereItStood) {
    Json answer = Json::parse(R"({"ok":true,"data":1,"error":null})");
    // A new id is appended, since Json keeps insertion order here; an existing one is overwritten
    // in its place, as the second answer shows.
    core::bridge_answer_id_set(answer, 42);
    EXPECT_EQ(answer.dump(), R"({"ok":true,"data":1,"error":null,"id":42})");
    Json replaced = Json::parse(R"({"id":"page","ok":false})");
    core::bridge_answer_id_set(replaced, 7);
    EXPECT_EQ(replaced.dump(), R"({"id":7,"ok":false})");
    EXPECT_EQ(core::bridge_refusal(0, core::bridge_malformed).dump(), R"({"id":0,"ok":false,"error":"malformed JSON"})");
}

TEST(LineBuffer, LinesEndAtNewlineWithOrWithoutCarriageReturn) {
    LineBuffer lines;
    // "tw" has no line end yet, so it stays in the buffer and joins the "o" of the next append.
    lines.append("one\r\ntw");
    std::string line;
    ASSERT_EQ(lines.next(line), LineBuffer::Next::Line);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(lines.next(line), LineBuffer::Next::NeedMore);
    lines.append("o\n\nthree");
    ASSERT_EQ(lines.next(line), LineBuffer::Next::Line);
    EXPECT_EQ(line, "two");
    ASSERT_EQ(lines.next(line), LineBuffer::Next::Line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(lines.next(line), LineBuffer::Next::NeedMore);
    // finish hands out the unterminated rest once and empties the buffer, so the second call has
    // nothing to give.
    EXPECT_EQ(lines.finish(), std::optional<std::string>("three"));
    EXPECT_EQ(lines.finish(), std::nullopt);
}

// A line may hold 8 bytes of content, and its "\r\n" comes on top. After eight letters a "\r" is
// undecided: a "\n" makes it part of the line end, while an "x" makes it the ninth byte of
// content.
TEST(LineBuffer, TheLimitCountsTheContentOnly) {
    constexpr std::size_t limit = 8;
    struct Case {
        std::string bytes;
        LineBuffer::Next first;
    } cases[] = {
        {std::string(8, 'a') + "\n", LineBuffer::Next::Line},
        {std::string(8, 'a') + "\r\n", LineBuffer::Next::Line},
        {std::string(9, 'a') + "\n", LineBuffer::Next::TooLong},
        {std::string(8, 'a') + "\r", LineBuffer::Next::NeedMore},  // the "\n" may still come
        {std::string(9, 'a'), LineBuffer::Next::TooLong},         // refused before its end arrives
        {std::string(8, 'a') + "\rx", LineBuffer::Next::TooLong},
    };
    for (const auto& c : cases) {
        LineBuffer lines(limit);
        std::string line;
        // Byte by byte, as the slowest client would send it.
        LineBuffer::Next got = LineBuffer::Next::NeedMore;
        for (char byte : c.bytes) {
            lines.append(std::string_view(&byte, 1));
            got = lines.next(line);
            // The first decision is the one under test. Nine letters are refused at the ninth, so
            // the line feed after them is not fed at all.
            if (got != LineBuffer::Next::NeedMore)
                break;
        }
        EXPECT_EQ(got, c.first) << c.bytes;
    }
}

// For wait, a positive whole timeout_s is capped at 600 and gets 5 seconds more, so 3 gives 8 and
// 10000 gives 605. Zero, a fraction, a string or no value falls back to 120 plus 5. The other
// verbs ignore timeout_s: launch and scenario have 1800, the rest 30.
TEST(BridgeForward, PageWaitByVerb) {
    struct Case {
        const char* verb;
        const char* args;
        int seconds;
    } cases[] = {
        {"wait", R"({"timeout_s":3})", 8},      {"wait", R"({"timeout_s":600})", 605},
        {"wait", R"({"timeout_s":10000})", 605}, {"wait", R"({"timeout_s":0})", 125},
        {"wait", R"({"timeout_s":2.5})", 125},   {"wait", R"({"timeout_s":"30"})", 125},
        {"wait", "{}", 125},                    {"wait", "[3]", 125},
        {"launch", R"({"timeout_s":5})", 1800}, {"scenario", "{}", 1800},
        {"list", R"({"timeout_s":900})", 30},    {"", "{}", 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::bridge_page_wait(c.verb, Json::parse(c.args)).count(), c.seconds) << c.verb << c.args;
}

// Just a JSON true counts as ok; 1 and "true" become false while data and error are still passed
// on. Absent fields are filled with null, and the order is ok, data, error whatever the reply had.
TEST(BridgeForward, PageAnswersKeepOkDataErrorOnly) {
    struct Case {
        const char* reply;
        const char* answer;
    } cases[] = {
        {R"({"rid":3,"ok":true})", R"({"ok":true,"data":null,"error":null})"},
        {R"({"rid":3,"ok":"true","data":[1],"error":"x"})", R"({"ok":false,"data":[1],"error":"x"})"},
        {R"({"rid":3,"ok":1,"data":2})", R"({"ok":false,"data":2,"error":null})"},
        {R"({"error":"unknown command: list","ok":false,"rid":3,"extra":1})",
         R"({"ok":false,"data":null,"error":"unknown command: list"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::bridge_page_answer(Json::parse(c.reply)).dump(), c.answer) << c.reply;
    EXPECT_EQ(core::bridge_request_event(7, "list", Json::object()).dump(), R"({"rid":7,"cmd":"list","args":{}})");
}

TEST(BridgeForward, OnlyNonNegativeIntegerRidsCount) {
    EXPECT_EQ(core::bridge_reply_rid(Json::parse(R"({"rid":0})")), std::optional<std::uint64_t>(0));
    // The largest unsigned 64-bit value must come through unchanged, so a rid may not pass through
    // a signed integer or a double.
    EXPECT_EQ(core::bridge_reply_rid(Json::parse(R"({"rid":18446744073709551615})")),
              std::optional<std::uint64_t>(UINT64_MAX));
    for (const char* payload : {R"({"rid":"3"})", R"({"rid":-1})", R"({"rid":2.5})", R"({"rid":null})", "{}", "[3]", "3"})
        EXPECT_FALSE(core::bridge_reply_rid(Json::parse(payload))) << payload;
}

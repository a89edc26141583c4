// The health check's pure rules: time limit, probe kind, "${VAR}" references, JSON-RPC error
// texts, the opening request, which line answers, the error stream's tail, the HTTP payload, and
// the answer record.
#include <gtest/gtest.h>

#include "core/base/product.hpp"
#include "core/base/utf8.hpp"
#include "core/integrations/mcp_probe.hpp"
#include "core/integrations/mcp_probe_http.hpp"
#include "core/integrations/mcp_probe_stdio.hpp"

using namespace corvanta::core;

// Zero counts as no limit given, so it becomes 30 and not an instant timeout. UINT64_MAX checks
// that the cap is applied before the value is narrowed to int, where it could turn into -1.
TEST(McpProbe, TimeLimitIsClampedAndDefaults) {
    const std::pair<std::optional<std::uint64_t>, int> cases[] = {
        {std::nullopt, 30}, {0, 30}, {1, 1}, {5, 5}, {180, 180}, {181, 180}, {500, 180}, {UINT64_MAX, 180}};
    for (const auto& [given, limit] : cases)
        EXPECT_EQ(probe_time_limit(given), limit) << (given ? std::to_string(*given) : "none");
}

// A string type decides alone, compared with its exact case: "stdio" wins even beside a url. A
// type that is not a string is ignored, and then the mere presence of url counts, even when it is
// null. An entry that is not an object falls through to Stdio.
TEST(McpProbe, KindFollowsTypeThenUrl) {
    const std::pair<const char*, ProbeKind> cases[] = {
        {R"({"type":"stdio","url":"http://x"})", ProbeKind::Stdio},
        {R"({"type":"http"})", ProbeKind::Http},
        {R"({"type":"sse","command":"x"})", ProbeKind::Http},
        {R"({"type":"http-sse"})", ProbeKind::Http},
        {R"({"type":"streamable-http","url":"http://x"})", ProbeKind::Unknown},
        {R"({"type":"Stdio"})", ProbeKind::Unknown},
        {R"({"type":5,"url":null})", ProbeKind::Http},
        {R"({"command":"x"})", ProbeKind::Stdio},
        {R"("not an object")", ProbeKind::Stdio},
    };
    for (const auto& [entry, kind] : cases)
        EXPECT_EQ(probe_kind(Json::parse(entry)).kind, kind) << entry;
    // Row 4 is the "streamable-http" case; the result has to carry the type it did not recognise
    // so that the message can quote it.
    EXPECT_EQ(probe_unknown_type_text(probe_kind(Json::parse(cases[4].first)).type),
              "Corvanta does not know how to check a \"streamable-http\" server.");
}

// Expansion is a single pass: LOOP yields the literal "${TOKEN}", which is not expanded again. A
// reference that resolves to nothing stays in the text as written, as do "${}" and an unclosed
// "${TOKEN". The default starts after the first ":-", so "${A:-x:-y}" gives "x:-y", and an empty
// default removes the reference.
TEST(McpProbe, ReferencesResolveFromKeysThenEnvironmentThenDefault) {
    const McpKeyMap keys = {{"TOKEN", "stored"}, {"BOTH", "from-store"}, {"LOOP", "${TOKEN}"}};
    const EnvironmentLookup environment = [](const std::string& name) -> std::optional<std::string> {
        if (name == "BOTH" || name == "HOME_ONLY")
            return "from-env";
        return std::nullopt;
    };
    const std::pair<const char*, const char*> cases[] = {
        {"Bearer ${TOKEN}!", "Bearer stored!"},
        {"${BOTH}", "from-store"},
        {"${HOME_ONLY}", "from-env"},
        {"${MISSING:-fallback}", "fallback"},
        {"a${MISSING:-}b", "ab"},
        {"${TOKEN:-unused}", "stored"},
        {"${MISSING}", "${MISSING}"},
        {"${LOOP}", "${TOKEN}"},
        {"$TOKEN and $ and ${", "$TOKEN and $ and ${"},
        {"${TOKEN", "${TOKEN"},
        {"ü${TOKEN}ß${}", "üstoredß${}"},
        {"${A:-x:-y}", "x:-y"},
    };
    for (const auto& [text, expanded] : cases)
        EXPECT_EQ(mcp_vars_expand(text, keys, environment), expanded) << text;
    // Without an environment (the HTTP probe) only stored keys resolve.
    EXPECT_EQ(mcp_vars_expand("${HOME_ONLY}/${TOKEN}", keys, nullptr), "${HOME_ONLY}/stored");
}

// The code is appended only when it is an integer the reader can hold: 1.5, the string "7" and
// 18446744073709551615 are dropped and the message stands alone. A missing message, or one that is
// not a string, reads "no message", whatever the error's own type.
TEST(McpProbe, JsonRpcErrorTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"code":-32601,"message":"Method not found"})", "Method not found (-32601)"},
        {R"({"code":1.5,"message":"odd"})", "odd"},
        {R"({"code":42})", "no message (42)"},
        {R"({"code":18446744073709551615,"message":"huge"})", "huge"},
        {R"({"code":"7","message":"m"})", "m"},
        {R"({"message":5})", "no message"},
        {R"("a plain string")", "no message"},
        {"null", "no message"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(jsonrpc_error_text(Json::parse(error)), text) << error;
    EXPECT_EQ(probe_refused_text(nullptr), "it refused the handshake: no message");
}

// Whole lines are compared, so member order and the closing newline count too. The two requests
// use different ids, 1 and 2, so their answers can be told apart; the notification has no id
// because JSON-RPC gives it no answer.
TEST(McpProbe, HandshakeMessagesAreCompactLines) {
    EXPECT_EQ(mcp_message_line(mcp_initialize_request()),
              std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                          R"("capabilities":{},"clientInfo":{"name":"corvanta","version":")") +
                  product_version + "\"}}}\n");
    EXPECT_EQ(mcp_message_line(mcp_initialized_notification()), "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
    EXPECT_EQ(mcp_message_line(mcp_tools_request()), "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\",\"params\":{}}\n");
}

// Matching looks at the id's type as well as its value: 1.0 and "1" are refused. Surrounding
// blanks and a trailing carriage return are tolerated, and a line that carries a method still
// matches if its id is 1. Log text, broken JSON and arrays simply do not match.
TEST(McpProbe, OnlyALineWithTheIntegerIdAnswers) {
    const std::pair<const char*, bool> cases[] = {
        {"  {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\r", true},
        {"{\"id\":1,\"method\":\"roots/list\"}", true},
        {"{\"id\":\"1\",\"result\":{}}", false},
        {"{\"id\":1.0,\"result\":{}}", false},
        {"{\"id\":2,\"result\":{}}", false},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}", false},
        {"[{\"id\":1}]", false},
        {"server starting on stdio", false},
        {"{\"id\":1,", false},
        {"", false},
    };
    for (const auto& [line, answers] : cases)
        EXPECT_EQ(mcp_answer_match(line, 1).has_value(), answers) << line;
}

// Entries without a string name are skipped one by one; an error answer, or tools that is not an
// array, gives an empty list.
TEST(McpProbe, ToolNamesSkipUnnamedEntries) {
    EXPECT_EQ(mcp_tool_names(Json::parse(R"({"result":{"tools":[{"name":"a"},{"title":"x"},{"name":3},"b",{"name":"c"}]}})")),
              (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(mcp_tool_names(Json::parse(R"({"error":{"code":-32601}})")).empty());
    EXPECT_TRUE(mcp_tool_names(Json::parse(R"({"result":{"tools":{"name":"a"}}})")).empty());
}

TEST(McpProbe, ErrorStreamKeepsItsLastBytesOnACharacterBoundary) {
    std::string captured;
    std::string all;
    // Starting at 100000 keeps each line at 12 bytes. As 4000 is not a multiple of 12, the
    // expected tail begins in the middle of a line: the limit counts bytes, not lines.
    for (int n = 0; all.size() < 20000; ++n) {
        const std::string line = "line " + std::to_string(100000 + n) + "\n";
        all += line;
        probe_stderr_append(captured, line);
    }
    EXPECT_EQ(captured, all.substr(all.size() - 4000));

    // Two-byte characters: a cut that would fall inside one moves past it.
    std::string wide;
    // 2100 characters of two bytes are 4200 bytes, trimmed evenly to 4000. The added "x" makes
    // 4001, so dropping one byte would split an "é"; the cut moves on by one more byte and leaves
    // 3999.
    for (int n = 0; n < 2100; ++n)
        probe_stderr_append(wide, "é");
    probe_stderr_append(wide, "x");
    EXPECT_EQ(wide.size(), 3999u);
    EXPECT_TRUE(utf8_valid(wide));
    EXPECT_TRUE(wide.ends_with("éx"));

    // Each read is decoded on its own: a character split between two reads is two replacements.
    std::string split;
    probe_stderr_append(split, "\xC3");
    probe_stderr_append(split, "\xA9ok\xFF");
    EXPECT_EQ(split, "\xEF\xBF\xBD\xEF\xBF\xBDok\xEF\xBF\xBD");
}

// The "data:" prefix is matched with exact case and only at the start of a line; otherwise the
// whole body is returned with its outer blanks trimmed, which is why " data: x" keeps its prefix.
// A bare "data:" still counts as a data line, with an empty payload.
TEST(McpProbe, HttpPayloadIsTheFirstDataLineElseTheBody) {
    const std::pair<const char*, const char*> cases[] = {
        {"event: message\r\ndata: {\"id\":1}\r\n\r\n", "{\"id\":1}"},
        {"data:{\"a\":1}\ndata: {\"b\":2}\n", "{\"a\":1}"},
        {"{\n  \"id\": 1\n}\n", "{\n  \"id\": 1\n}"},
        {"Data: {\"id\":1}", "Data: {\"id\":1}"},
        {" data: x\n", "data: x"},
        {"data:", ""},
        {"", ""},
    };
    for (const auto& [body, payload] : cases)
        EXPECT_EQ(mcp_http_payload(body), payload) << body;
}

TEST(McpProbe, HttpHelpers) {
    EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
    EXPECT_EQ(http_status_text(302), "302 Found");
    EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
    EXPECT_EQ(probe_status_text("http://h/${X}", 404), "http://h/${X} answered 404 Not Found.");

    EXPECT_EQ(content_type_charset("text/html; charset=ISO-8859-1"), "ISO-8859-1");
    EXPECT_EQ(content_type_charset("text/plain;CHARSET=\"latin1\";q=1"), "latin1");
    EXPECT_FALSE(content_type_charset("application/json"));
    EXPECT_FALSE(content_type_charset("text/plain; charset="));

    // A result means a fault, so the accepted headers are the EXPECT_FALSE ones: tabs and empty
    // values pass. A line break in a value is refused because it would start another header.
    EXPECT_FALSE(http_header_fault("X-Api-Key", "a\tb"));
    EXPECT_FALSE(http_header_fault("x_custom.1", ""));
    EXPECT_TRUE(http_header_fault("Bad Name", "v"));
    EXPECT_TRUE(http_header_fault("", "v"));
    EXPECT_TRUE(http_header_fault("X-Inject", "v\r\nHost: evil"));
    EXPECT_TRUE(http_header_fault("X-Del", "v\x7f"));

    // 5000 characters of two bytes are 10000 bytes; the excerpt keeps 8000, which is 4000 whole
    // characters.
    std::string long_text;
    for (int n = 0; n < 5000; ++n)
        long_text += "ü";
    EXPECT_EQ(probe_excerpt(long_text).size(), 8000u);
    EXPECT_EQ(probe_excerpt("short"), "short");
}

// Members without a value are written as null, not left out, so a full record has the same members
// whatever the outcome. A timeout has null for tools but an empty array for toolNames. The early
// answer is a shorter record: state, ok and error only.
TEST(McpProbe, AnswerRecordKeepsItsOrderAndNulls) {
    ProbeOutcome ok;
    ok.state = "ok";
    ok.server_name = "srv";
    ok.tool_names = {"a", "b"};
    ok.tool_count = 2;
    ok.elapsed_ms = 12;
    EXPECT_EQ(probe_result_json(ok, "n", "user").dump(),
              R"({"state":"ok","ok":true,"tools":2,"toolNames":["a","b"],"serverName":"srv","serverVersion":null,)"
              R"("error":null,"stderr":"","ms":12,"name":"n","scope":"user"})");
    EXPECT_EQ(probe_result_json(probe_timed_out("slow", "said"), "n", "local").dump(),
              R"({"state":"timeout","ok":false,"tools":null,"toolNames":[],"serverName":null,"serverVersion":null,)"
              R"("error":"slow","stderr":"said","ms":0,"name":"n","scope":"local"})");
    EXPECT_EQ(probe_early_answer(probe_not_found_text("gone", "project")).dump(),
              R"({"state":"failed","ok":false,"error":"there is no \"gone\" in project scope any more."})");
}

// Agent lines to the frames a chat tile receives, compared as the JSON text the page gets: what
// each type makes, which shapes make nothing, and how counts, times and tool results are read.
#include <gtest/gtest.h>

#include <string>

#include "core/chat/frame_parse.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace frame_parse_test {

// Passes single agent lines through chat_frame_parse and chat_frame_json and compares the dumped
// text, so member order and number format count as well as values. A line that makes no frame
// shows up as the word ignored. The tables follow the frame kinds one by one, and a common rule
// runs through them: a wrongly typed field usually falls back to an empty, zero or null value,
// while a line with an unknown or wrongly typed type is dropped. The last test covers the two list
// readers directly.
std::string frame_text(std::string_view line) {
    const auto frame = core::chat_frame_parse(line);
    return frame ? core::chat_frame_json(*frame).dump() : "ignored";
}

// One row: the line as the agent writes it, and the exact JSON text expected for it, or "ignored".
struct Case {
    std::string line;
    std::string frame;
};

// Uses EXPECT and prints the line, so one failing row neither hides the rows after it nor leaves
// open which one it was.
void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(frame_text(c.line), c.frame) << c.line;
}

// Dropped lines range from blank ones to valid JSON of no use to the tile. The type must match
// exactly, so "Result" fails, and text after the closing brace spoils the whole line. A user
// message needs a tool_result to count, and a permission request needs a string id and a string
// tool name. The last row is well-formed, and an assistant line without a message does make a
// frame, so it is the 300 nested arrays that rule it out.
TEST(ChatFrameParse, LinesThatMakeNoFrame) {
    expect_cases({
        {"", "ignored"},
        {"   \t ", "ignored"},
        {"\u3000\u00a0", "ignored"},
        {"{}", "ignored"},
        {"[]", "ignored"},
        {"[{\"type\":\"result\"}]", "ignored"},
        {"\"result\"", "ignored"},
        {"{\"type\":\"result\"} trailing", "ignored"},
        {"{\"type\":3}", "ignored"},
        {"{\"type\":\"Result\"}", "ignored"},
        {"{\"type\":\"control_response\",\"response\":{\"subtype\":\"success\",\"request_id\":\"init-1\"}}",
         "ignored"},
        {"{\"type\":\"system\",\"subtype\":\"compact_boundary\",\"session_id\":\"s1\"}", "ignored"},
        {"{\"type\":\"system\",\"session_id\":\"s1\"}", "ignored"},
        {"{\"type\":\"stream_event\",\"event\":{\"type\":\"message_start\"}}", "ignored"},
        {"{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"thinking_delta\","
         "\"thinking\":\"x\"}}}",
         "ignored"},
        {"{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\"}}", "ignored"},
        {"{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"hello\"}}", "ignored"},
        {"{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"hi\"}]}}", "ignored"},
        {"{\"type\":\"control_request\",\"request_id\":7,\"request\":{\"subtype\":\"can_use_tool\",\"tool_name\":"
         "\"Bash\"}}",
         "ignored"},
        {"{\"type\":\"control_request\",\"request_id\":\"r1\",\"request\":{\"subtype\":\"hook_callback\"}}", "ignored"},
        {"{\"type\":\"control_request\",\"request_id\":\"r1\",\"request\":{\"subtype\":\"can_use_tool\",\"tool_name\":"
         "5}}",
         "ignored"},
        {"{\"type\":\"assistant\"" + std::string(300, ' ') + ",\"x\":" + std::string(300, '[') +
             std::string(300, ']') + "}",
         "ignored"},
    });
}

// The no-break space and the line separator around the first line are not whitespace to JSON, so
// they have to be trimmed before parsing or the line would be lost. The tool 3 is skipped without
// harm to its neighbours, and a tools value that is no array gives an empty list. A session id
// that is no string becomes "", while an absent permission mode becomes null.
TEST(ChatFrameParse, ReadyTakesStringToolsAndPadding) {
    expect_cases({
        {"\u00a0 {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s1\",\"tools\":[\"Bash\",3,\"Read\"]}\u2028",
         R"({"kind":"ready","sessionId":"s1","tools":["Bash","Read"],"permissionMode":null})"},
        {R"({"type":"system","subtype":"init","session_id":9,"tools":"Bash","permissionMode":"plan"})",
         R"({"kind":"ready","sessionId":"","tools":[],"permissionMode":"plan"})"},
    });
}

// A piece of tool arguments is passed on as text and not parsed, since a single piece such as
// {"command": is not valid JSON by itself. A missing or null piece still makes a frame, with an
// empty string.
TEST(ChatFrameParse, StreamedTextAndToolArguments) {
    // Left open after "delta":, so each row supplies the delta object and then two more braces,
    // which close the event and the line.
    const std::string event = R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":)";
    expect_cases({
        {event + R"({"type":"text_delta","text":"Hel"}}})", R"({"kind":"delta","text":"Hel"})"},
        {event + R"({"type":"text_delta"}}})", R"({"kind":"delta","text":""})"},
        {event + R"({"type":"input_json_delta","partial_json":"{\"command\":"}}})",
         R"({"kind":"toolDelta","partialJson":"{\"command\":"})"},
        {event + R"({"type":"input_json_delta","partial_json":null}}})", R"({"kind":"toolDelta","partialJson":""})"},
    });
}

// Text blocks are joined with nothing between them, so "Hel" and "lo" make "Hello". The bare
// string and the thinking block add nothing, although the latter has a text member. A tool_use
// with a bad name and no id is still listed, with empty strings and a null input. The input keeps
// its members in the agent's order, here command, b, a. Content that is a plain string gives
// neither text nor tools.
TEST(ChatFrameParse, AssistantJoinsTextAndListsTools) {
    expect_cases({
        {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hel"},)"
         R"({"type":"tool_use","id":"tu1","name":"Bash","input":{"command":"ls","b":1,"a":2}},"junk",)"
         R"({"type":"thinking","text":"no"},{"type":"text","text":"lo"},{"type":"tool_use","name":7}]}})",
         R"({"kind":"assistant","text":"Hello","tools":[{"id":"tu1","name":"Bash","input":{"command":"ls","b":1,"a":2}},)"
         R"({"id":"","name":"","input":null}]})"},
        {R"({"type":"assistant"})", R"({"kind":"assistant","text":"","tools":[]})"},
        {R"({"type":"assistant","message":{"content":"plain"}})", R"({"kind":"assistant","text":"","tools":[]})"},
    });
}

// Only the first tool_result of a message makes the frame, so "second" is lost in the first row. A
// content array gives the text of its items joined by line breaks, with the image and the item
// whose text is 5 left out; an item needs no type for this. Content of another kind is shown as
// its compact JSON, so 42 becomes "42" and an explicit null becomes "null", while absent content
// gives "". The error flag needs a real true: "yes" reads as false.
TEST(ChatFrameParse, ToolResultContentRules) {
    // Wraps the given items in a user message; several items go in as one string with commas
    // between them.
    const auto user = [](const std::string& items) {
        return R"({"type":"user","message":{"role":"user","content":[)" + items + "]}}";
    };
    expect_cases({
        {user(R"({"type":"text","text":"x"},{"type":"tool_result","tool_use_id":"tu1","content":"first"},)"
              R"({"type":"tool_result","tool_use_id":"tu2","content":"second"})"),
         R"({"kind":"toolResult","toolUseId":"tu1","content":"first","isError":false})"},
        {user(R"({"type":"tool_result","tool_use_id":"tu1","is_error":true,"content":[{"type":"text","text":"a"},)"
              R"({"type":"image","source":{}},{"text":"b"},{"text":5}]})"),
         R"({"kind":"toolResult","toolUseId":"tu1","content":"a\nb","isError":true})"},
        {user(R"({"type":"tool_result","content":42,"is_error":"yes"})"),
         R"({"kind":"toolResult","toolUseId":"","content":"42","isError":false})"},
        {user(R"({"type":"tool_result","tool_use_id":"t","content":null})"),
         R"({"kind":"toolResult","toolUseId":"t","content":"null","isError":false})"},
        {user(R"({"type":"tool_result","tool_use_id":"t","content":{"b":[1,true],"a":"é"}})"),
         R"({"kind":"toolResult","toolUseId":"t","content":"{\"b\":[1,true],\"a\":\"é\"}","isError":false})"},
        {user(R"({"type":"tool_result","tool_use_id":"t"})"),
         R"({"kind":"toolResult","toolUseId":"t","content":"","isError":false})"},
        {user(R"({"type":"tool_result","tool_use_id":"t","content":[]})"),
         R"({"kind":"toolResult","toolUseId":"t","content":"","isError":false})"},
    });
}

// A count must be an unsigned 64-bit integer or it reads as 0. 18446744073709551615 is the largest
// that fits and is kept; one more does not fit and gives 0. So do -1, 2.5 and 1e3, the last
// because JSON's exponent form is read as a floating-point number. The cost differs: the integer 1
// is accepted and written as 1.0, but the string "0.5" gives 0.0. A usage value that is no object
// leaves its four counts at 0, and is_error 1 does not count as true.
TEST(ChatFrameParse, DoneCountsOnlyNonNegativeIntegers) {
    expect_cases({
        {R"({"type":"result","subtype":"success","total_cost_usd":1,"num_turns":3,"stop_reason":"end_turn",)"
         R"("is_error":false,"usage":{"input_tokens":10,"output_tokens":20,"cache_read_input_tokens":30,)"
         R"("cache_creation_input_tokens":18446744073709551615}})",
         R"({"kind":"done","cost":{"usd":1.0,"inputTokens":10,"outputTokens":20,"cacheReadTokens":30,)"
         R"("cacheWriteTokens":18446744073709551615,"numTurns":3},"stopReason":"end_turn","isError":false})"},
        {R"({"type":"result","total_cost_usd":"0.5","num_turns":-1,"stop_reason":null,"is_error":1,)"
         R"("usage":{"input_tokens":-5,"output_tokens":2.5,"cache_read_input_tokens":1e3,)"
         R"("cache_creation_input_tokens":18446744073709551616}})",
         R"({"kind":"done","cost":{"usd":0.0,"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,)"
         R"("cacheWriteTokens":0,"numTurns":0},"stopReason":null,"isError":false})"},
        {R"({"type":"result","subtype":"error_during_execution","total_cost_usd":0.0123,"is_error":true,"usage":[1]})",
         R"({"kind":"done","cost":{"usd":0.0123,"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,)"
         R"("cacheWriteTokens":0,"numTurns":0},"stopReason":null,"isError":true})"},
    });
}

// Unlike the counts of a finished turn, this time may be negative, and an unusable value becomes
// null instead of 0, so a missing time cannot be taken for a real one. 9223372036854775807 is the
// largest signed 64-bit value and is kept; the next integer gives null, as do 1.5 and a number in
// quotes. Without a usable rate_limit_info the frame is still made, with empty strings.
TEST(ChatFrameParse, RateLimitResetsAtFitsSigned64) {
    const auto line = [](const std::string& info) { return R"({"type":"rate_limit_event",)" + info + "}"; };
    // Stops before the value of resetsAt, so each row adds the value and the closing brace.
    const std::string frame = R"({"kind":"rateLimit","window":"five_hour","status":"allowed","resetsAt":)";
    // Also stops at the value. The brace in a row closes rate_limit_info, and the one that the
    // line helper adds closes the whole line.
    const std::string info = R"("rate_limit_info":{"status":"allowed","rateLimitType":"five_hour","resetsAt":)";
    expect_cases({
        {line(info + "1760000000}"), frame + "1760000000}"},
        {line(info + "-5}"), frame + "-5}"},
        {line(info + "9223372036854775807}"), frame + "9223372036854775807}"},
        {line(info + "9223372036854775808}"), frame + "null}"},
        {line(info + "1.5}"), frame + "null}"},
        {line(info + "\"1760000000\"}"), frame + "null}"},
        {R"({"type":"rate_limit_event"})", R"({"kind":"rateLimit","window":"","status":"","resetsAt":null})"},
        {line(R"("rate_limit_info":"soon")"), R"({"kind":"rateLimit","window":"","status":"","resetsAt":null})"},
    });
}

// The parsed ask has to arrive in the frame with its names changed for the page. An absent
// blocked_path is written as null and not left out, the unknown suggestion makes no choice, and
// the payload keeps its behavior and destination, which the label "Always allow touch" does not
// show.
TEST(ChatFrameParse, PermissionCarriesTheAsk) {
    expect_cases({
        {R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash",)"
         R"("display_name":"Bash","description":"Run touch made","input":{"command":"touch made"},"tool_use_id":"tu1",)"
         R"("permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"touch *"}],)"
         R"("behavior":"allow","destination":"localSettings"},{"type":"unknown"}]}})",
         R"({"kind":"permission","requestId":"r1","toolUseId":"tu1","toolName":"Bash","displayName":"Bash",)"
         R"("summary":"Run touch made","input":{"command":"touch made"},"blockedPath":null,"choices":[{"label":)"
         R"("Always allow touch","payload":{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"touch *"}],)"
         R"("behavior":"allow","destination":"localSettings"}}]})"},
    });
}

// The type of an item is not looked at: {"text":"a"} counts because its text is a string. Other
// items are skipped and the order of the rest is kept.
TEST(ChatTextBlocks, OnlyObjectsWithStringText) {
    const Json items = Json::parse(R"([{"text":"a"},"b",{"text":1},{"type":"text","text":"c"},null])");
    EXPECT_EQ(core::chat_text_blocks(items), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(core::json_string_list(Json::parse(R"(["a",1,{"text":"x"},"b",null])")),
              (std::vector<std::string>{"a", "b"}));
    // A value that is no array gives an empty list from both readers, even when it is itself a
    // string.
    EXPECT_TRUE(core::chat_text_blocks(Json("a")).empty());
    EXPECT_TRUE(core::json_string_list(Json::object()).empty());
}

}  // namespace frame_parse_test
}  // namespace

// The tool server's method table and tool results, against a recording bridge.
#include <gtest/gtest.h>

#include <vector>

#include "core/mcp/methods.hpp"

using corvanta::core::BridgeCall;
using corvanta::core::Json;
using corvanta::core::Result;
namespace core = corvanta::core;

namespace {
namespace methods_test {

// Answers every call with `answer` (a failure text when it is a string) and records the calls.
struct RecordingBridge {
    // The default is a refusal, so tools/list shows the built-in tools alone until a test sets
    // something else.
    Json plugin_tools = Json{{"ok", false}, {"error", "plugins are not running"}};
    // While this is empty, each exchange other than plugin_tools fails as if nothing were
    // listening.
    std::optional<Result<Json>> answer;
    std::vector<BridgeCall> calls;

    Result<Json> exchange(const BridgeCall& call) {
        // The call is recorded before any answer is chosen, so failed exchanges are counted too
        // and an empty list proves that the bridge was not used.
        calls.push_back(call);
        // This verb is tested first, so an answer meant for a tool call does not leak into the
        // tool list.
        if (call.verb == "plugin_tools")
            return plugin_tools;
        if (answer)
            return *answer;
        return core::fail("Corvanta is not running (no bridge handshake found). Start Corvanta and try again.");
    }
};

// The line the tool server writes for a message, the bridge exchange done at once.
std::optional<Json> handle(const std::string& text, RecordingBridge& bridge) {
    // The second argument is the version that initialize reports in serverInfo.
    core::McpPlan plan = core::mcp_request_plan(Json::parse(text), "0.7.4");
    switch (plan.kind) {
    case core::McpPlan::Kind::Reply:
        return plan.reply;
    case core::McpPlan::Kind::Bridge:
        // A Bridge plan has two halves: call says what to send, and finish turns the result, or
        // the failure, into the message to write.
        return plan.finish(bridge.exchange(plan.call));
    default:
        // Nothing and Cancel both end here, so a test that has to tell them apart calls
        // mcp_request_plan itself.
        return std::nullopt;
    }
}

// Runs one tools/call and returns its result member. The answer stays set in the bridge for later
// calls, and params is pasted in as raw JSON, so it must be a complete value.
Json call_result(const Json& answer, RecordingBridge& bridge, const std::string& params) {
    bridge.answer = answer;
    auto out = handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}", bridge);
    // EXPECT is used because ASSERT returns without a value and works just in void functions; the
    // line below then gives null if nothing was answered.
    EXPECT_TRUE(out);
    return out ? (*out)["result"] : Json();
}


// A version on the known list is repeated back. An unknown one such as 2025-11-25, a number or no
// params at all gets 2025-06-18.
TEST(McpMethods, InitializeAnswersAKnownVersionElseItsOwn) {
    RecordingBridge bridge;
    struct Case {
        std::string params;
        std::string version;
    } cases[] = {
        {R"(,"params":{"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"(,"params":{"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"(,"params":{"protocolVersion":"2025-11-25"})", "2025-06-18"},
        {R"(,"params":{"protocolVersion":20241105})", "2025-06-18"},
        {"", "2025-06-18"},
    };
    for (const auto& c : cases) {
        // Each params text brings its own leading comma, so the empty one still leaves valid JSON.
        auto out = handle(R"({"jsonrpc":"2.0","id":3,"method":"initialize")" + c.params + "}", bridge);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->dump(), R"({"jsonrpc":"2.0","id":3,"result":{"protocolVersion":")" + c.version +
                                   R"(","capabilities":{"tools":{}},"serverInfo":{"name":"corvanta","version":"0.7.4"}}})");
    }
    // initialize is answered locally, so it works even when nothing is listening on the bridge.
    EXPECT_TRUE(bridge.calls.empty());
}

TEST(McpMethods, NotificationsAreAnsweredOnlyForInitialize) {
    RecordingBridge bridge;
    // initialize is answered even without an id, and the answer then carries null in its place.
    auto init = handle(R"({"jsonrpc":"2.0","method":"initialize"})", bridge);
    ASSERT_TRUE(init);
    EXPECT_TRUE((*init)["id"].is_null());
    // These texts skip mcp_line_classify, which answers a null id or a value that is no object
    // with an error. The plan has to cope with them by itself: a null id counts as no id, and
    // other values yield nothing.
    for (const char* text : {R"({"jsonrpc":"2.0","method":"ping"})", R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
                             R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                             R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"corvanta_list"}})",
                             R"({"jsonrpc":"2.0","method":"no/such"})", "[1,2]", "5", R"("ping")", "null"})
        EXPECT_FALSE(handle(text, bridge)) << text;
    EXPECT_TRUE(bridge.calls.empty()) << "a notification never reaches the dashboard";
}

TEST(McpMethods, StringAndIntegerIdsAreEchoedExactly) {
    RecordingBridge bridge;
    for (const char* id : {"7", "-3", "0", "\"seven\"", "\"\"", "18446744073709551615", "-9223372036854775808"}) {
        auto out = handle(std::string(R"({"jsonrpc":"2.0","method":"ping","id":)") + id + "}", bridge);
        ASSERT_TRUE(out) << id;
        // Comparing Json values shows that the type is kept too: "7" sent as a number does not
        // come back as a string, and the largest unsigned 64-bit id is not rounded as it would be
        // in a double.
        EXPECT_EQ((*out)["id"], Json::parse(id)) << id;
        EXPECT_EQ((*out)["result"], Json::object());
    }
}

// requestId follows the same rule as a message id, a string or an integer. With 1.5, or without
// one, there is no request to name, so the plan is Nothing.
TEST(McpMethods, CancellationNamesTheRequestAndIsNeverAnswered) {
    struct Case {
        std::string message;
        std::optional<Json> cancels;
    } cases[] = {
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5,"reason":"x"}})", Json(5)},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"r-1"}})", Json("r-1")},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1.5}})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled"})", std::nullopt},
    };
    for (const auto& c : cases) {
        core::McpPlan plan = core::mcp_request_plan(Json::parse(c.message), "0.7.4");
        EXPECT_EQ(plan.kind, c.cancels ? core::McpPlan::Kind::Cancel : core::McpPlan::Kind::Nothing) << c.message;
        if (c.cancels) {
            // The id is handed on with its type, so the string "r-1" and the number 5 can each be
            // matched with the request they came from.
            EXPECT_EQ(plan.cancel, *c.cancels) << c.message;
        }
    }
    // Sent with an id it is a request of an unknown method, not a cancellation.
    auto asked = core::mcp_request_plan(Json::parse(R"({"id":2,"method":"notifications/cancelled","params":{"requestId":5}})"), "0.7.4");
    EXPECT_EQ(asked.kind, core::McpPlan::Kind::Reply);
    // The id makes an answer due, so the name is treated like any other method the table lacks.
    EXPECT_EQ(asked.reply["error"]["code"], core::mcp_unknown_method);
}

// Method names are matched with their case, so "Ping" is not ping. A missing method, or one that
// is not a string, is reported with an empty name.
TEST(McpMethods, UnknownMethodsGetTheirNameBack) {
    RecordingBridge bridge;
    struct Case {
        std::string request;
        std::string message;
    } cases[] = {
        {R"({"id":4,"method":"resources/list"})", "unknown method: resources/list"},
        {R"({"id":4,"method":"Ping"})", "unknown method: Ping"},
        {R"({"id":4})", "unknown method: "},
        {R"({"id":4,"method":12})", "unknown method: "},
    };
    for (const auto& c : cases) {
        auto out = handle(c.request, bridge);
        ASSERT_TRUE(out);
        // The requests here have no jsonrpc member and are still answered, while the answer always
        // has one.
        EXPECT_EQ(out->dump(), R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":")" + c.message + "\"}}");
    }
}

TEST(McpMethods, ToolsListIsTheCatalogueThenTheUsablePluginTools) {
    RecordingBridge bridge;
    auto alone = handle(R"({"id":1,"method":"tools/list"})", bridge);
    ASSERT_TRUE(alone);
    // This refers into alone, which has to stay in scope as long as builtin is used.
    const Json& builtin = (*alone)["result"]["tools"];
    EXPECT_EQ(builtin.size(), 38u);
    // Even a plain listing asks the bridge once for plugin tools, with a short wait of 5 seconds.
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0].verb, "plugin_tools");
    EXPECT_EQ(bridge.calls[0].timeout.count(), 5);

    // Of these seven entries three are usable, which gives 38 + 3 = 41. An entry needs a name and
    // a description that are not empty. A missing schema is replaced by {"type":"object"}, and
    // extra members such as pluginId are left out.
    bridge.plugin_tools = Json::parse(R"({"ok":true,"tools":[
        {"name":"notes_add","description":"Adds a note","inputSchema":{"type":"object","properties":{"text":{"type":"string"}}},"pluginId":"notes"},
        {"name":"notes_bare","description":"No schema"},
        {"name":"notes_quiet","description":""},
        {"name":"","description":"No name"},
        {"description":"No name at all"},
        "not a record",
        {"name":"corvanta_list","description":"Same name as a built-in"}]})");
    auto with = handle(R"({"id":1,"method":"tools/list"})", bridge);
    const Json& tools = (*with)["result"]["tools"];
    ASSERT_EQ(tools.size(), 41u);
    EXPECT_EQ(tools[38].dump(),
              R"({"name":"notes_add","description":"Adds a note","inputSchema":{"type":"object","properties":{"text":{"type":"string"}}}})");
    EXPECT_EQ(tools[39].dump(), R"({"name":"notes_bare","description":"No schema","inputSchema":{"type":"object"}})");
    EXPECT_EQ(tools[40]["name"], "corvanta_list") << "names are not de-duplicated";

    // A refusal, a reply that is no object and a tools value that is no array are treated alike:
    // the built-in tools are still listed and the client sees no error.
    for (const char* refusal : {R"({"ok":true,"tools":{}})", R"([1])", R"({"ok":false})"}) {
        bridge.plugin_tools = Json::parse(refusal);
        EXPECT_EQ((*handle(R"({"id":1,"method":"tools/list"})", bridge))["result"]["tools"].size(), 38u) << refusal;
    }
}

TEST(McpMethods, BuiltInToolCallsBecomeToolResults) {
    RecordingBridge bridge;
    // No answer is set yet, so the exchange itself fails. That becomes a tool result with isError
    // and the prefix "Corvanta error: ", not a JSON-RPC error.
    Json failed = (*handle(R"({"id":1,"method":"tools/call","params":{"name":"corvanta_list"}})", bridge))["result"];
    EXPECT_EQ(failed.dump(), R"({"content":[{"type":"text","text":"Corvanta error: Corvanta is not running (no bridge handshake found). Start Corvanta and try again."}],"isError":true})");
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0].verb, "list");

    // Structured data is sent as text, printed with an indent of two spaces.
    EXPECT_EQ(call_result(Json::parse(R"({"ok":true,"data":{"tiles":[],"n":1},"error":null,"id":1})"), bridge,
                          R"({"name":"corvanta_list"})"),
              Json::parse(R"({"content":[{"type":"text","text":"{\n  \"tiles\": [],\n  \"n\": 1\n}"}],"isError":false})"));
    // An error sent by the other side is passed on word for word, without the prefix that a failed
    // exchange gets.
    EXPECT_EQ(call_result(Json::parse(R"({"ok":false,"data":null,"error":"the Corvanta window is not open","id":1})"),
                          bridge, R"({"name":"corvanta_list"})")
                  .dump(),
              R"({"content":[{"type":"text","text":"the Corvanta window is not open"}],"isError":true})");
    EXPECT_EQ(call_result(Json::parse(R"({"ok":"true","data":"x","id":1})"), bridge, R"({"name":"corvanta_list"})")
                  .dump(),
              R"({"content":[{"type":"text","text":"null"}],"isError":true})")
        << "only a JSON true is success; a missing error renders as null";
    // Data that is a string becomes the text itself. Dumping it as JSON would give two quote
    // characters here.
    EXPECT_EQ(call_result(Json::parse(R"({"ok":true,"data":"","id":1})"), bridge, R"({"name":"corvanta_list"})").dump(),
              R"({"content":[{"type":"text","text":""}],"isError":false})");
}

TEST(McpMethods, PicturesBecomeImageItemsOnlyOnSuccess) {
    RecordingBridge bridge;
    // image and imageMime are taken out of the data and put into a second content item, so the
    // text keeps just path and width.
    Json result = call_result(
        Json::parse(R"({"ok":true,"data":{"path":"/p.png","image":"QUJD","imageMime":"image/png","width":2}})"), bridge,
        R"({"name":"corvanta_roblox_capture","arguments":{"tile":"inst1"}})");
    EXPECT_EQ(result.dump(),
              R"({"content":[{"type":"text","text":"{\n  \"path\": \"/p.png\",\n  \"width\": 2\n}"},{"type":"image","data":"QUJD","mimeType":"image/png"}],"isError":false})");
    // An empty imageMime counts as missing and gives image/jpeg. With both members removed, the
    // text is an empty object.
    Json default_mime = call_result(Json::parse(R"({"ok":true,"data":{"image":"QUJD","imageMime":""}})"), bridge,
                                    R"({"name":"corvanta_roblox_capture"})");
    EXPECT_EQ(default_mime["content"][1]["mimeType"], "image/jpeg");
    EXPECT_EQ(default_mime["content"][0]["text"], "{}");
    // An empty image adds no item, so the text stands alone.
    Json empty_image = call_result(Json::parse(R"({"ok":true,"data":{"image":""}})"), bridge,
                                   R"({"name":"corvanta_roblox_capture"})");
    EXPECT_EQ(empty_image["content"].size(), 1u);
    // The second argument marks the result as an error; the picture is then not split off into its
    // own item.
    EXPECT_EQ(core::mcp_tool_result(Json::parse(R"({"image":"QUJD"})"), true)["content"].size(), 1u);
}

// A name outside the built-in table goes out under the verb plugin_tool. The match respects case,
// so Corvanta_List is a plugin name. Success is read from value, not from data as for the built-in
// tools. An error that is an empty string stays empty, while one that is no string, or a reply
// that is no object, gets the fixed sentence.
TEST(McpMethods, OtherNamesGoToThePluginsWithTheirArguments) {
    RecordingBridge bridge;
    struct Case {
        std::string params;
        Json answer;
        std::string text;
        bool is_error;
    } cases[] = {
        {R"({"name":"notes_add","arguments":{"text":"hi"}})", Json::parse(R"({"ok":true,"value":{"saved":true}})"),
         "{\n  \"saved\": true\n}", false},
        {R"({"name":"Corvanta_List"})", Json::parse(R"({"ok":false,"error":"no plugin publishes a tool called Corvanta_List"})"),
         "no plugin publishes a tool called Corvanta_List", true},
        {R"({"name":"x"})", Json::parse(R"({"ok":false,"error":""})"), "", true},
        {R"({"name":"x"})", Json::parse(R"({"ok":false,"error":7})"), "the plugin refused and said nothing about why", true},
        {R"({"name":"x"})", Json::parse(R"("no object")"), "the plugin refused and said nothing about why", true},
        {R"({})", Json::parse(R"({"ok":false,"error":"plugins are not running"})"), "plugins are not running", true},
    };
    for (const auto& c : cases) {
        // The list is emptied for each case, so the count of one below shows that the call was
        // sent once and not repeated.
        bridge.calls.clear();
        Json result = call_result(c.answer, bridge, c.params);
        EXPECT_EQ(result["content"][0]["text"], c.text) << c.params;
        EXPECT_EQ(result["isError"], c.is_error) << c.params;
        ASSERT_EQ(bridge.calls.size(), 1u);
        EXPECT_EQ(bridge.calls[0].verb, "plugin_tool");
        EXPECT_EQ(bridge.calls[0].timeout.count(), 200);
    }
    bridge.calls.clear();
    // Arguments are passed through unchecked, so even an array arrives as it was sent.
    call_result(Json::parse(R"({"ok":true})"), bridge, R"({"name":"notes_add","arguments":[1]})");
    EXPECT_EQ(bridge.calls[0].params.dump(), R"({"name":"notes_add","arguments":[1]})");
    bridge.calls.clear();
    // A name that is not a string is sent as an empty one, and missing arguments become {}, so
    // both members are present in the call.
    call_result(Json::parse(R"({"ok":true})"), bridge, R"({"name":5})");
    EXPECT_EQ(bridge.calls[0].params.dump(), R"({"name":"","arguments":{}})");
}

}  // namespace methods_test
}  // namespace

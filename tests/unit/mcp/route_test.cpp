// The tool catalogue and the table that turns each tool into a bridge request.
#include <gtest/gtest.h>

#include <set>

#include "core/mcp/catalogue.hpp"
#include "core/mcp/route.hpp"

using corvanta::core::Json;
namespace core = corvanta::core;

namespace {
namespace route_test {

const char* const k_names[] = {
    "corvanta_projects", "corvanta_plan", "corvanta_doc", "corvanta_browse", "corvanta_plugin", "corvanta_list",
    "corvanta_send", "corvanta_read", "corvanta_studio", "corvanta_rojo", "corvanta_roblox_eval_edit",
    "corvanta_roblox_eval_server", "corvanta_roblox_eval_client", "corvanta_roblox_key", "corvanta_roblox_mouse",
    "corvanta_roblox_text", "corvanta_roblox_children", "corvanta_roblox_get", "corvanta_roblox_find",
    "corvanta_roblox_set", "corvanta_roblox_create", "corvanta_roblox_delete", "corvanta_roblox_scenario",
    "corvanta_roblox_script_read", "corvanta_roblox_script_list", "corvanta_roblox_script_grep",
    "corvanta_roblox_script_write", "corvanta_roblox_launch", "corvanta_roblox_close", "corvanta_roblox_logs",
    "corvanta_roblox_compare", "corvanta_roblox_capture", "corvanta_roblox_bridge", "corvanta_wait",
    "corvanta_workspace", "corvanta_close", "corvanta_plans", "corvanta_run"};

std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    return out;
}

Json tool(const std::vector<Json>& tools, const std::string& name) {
    for (const auto& entry : tools)
        if (entry["name"] == name)
            return entry;
    return nullptr;
}

Json params_of(const char* name, const char* arguments) {
    auto call = core::mcp_tool_route(name, Json::parse(arguments));
    EXPECT_TRUE(call) << name;
    return call ? call->params : Json();
}


TEST(McpCatalogue, ThirtyEightToolsInOrderWithOrderedKeys) {
    auto tools = core::mcp_tools_builtin();
    ASSERT_TRUE(tools);
    ASSERT_EQ(tools->size(), 38u);
    std::set<std::string> without_required;
    for (std::size_t i = 0; i < tools->size(); ++i) {
        const Json& entry = (*tools)[i];
        EXPECT_EQ(entry["name"], k_names[i]);
        EXPECT_EQ(keys(entry), (std::vector<std::string>{"name", "description", "inputSchema"}));
        const auto length = entry["description"].get<std::string>().size();
        EXPECT_GE(length, 67u) << entry["name"];
        EXPECT_LE(length, 4300u) << entry["name"];
        const Json& schema = entry["inputSchema"];
        EXPECT_EQ(schema["type"], "object");
        auto schema_keys = keys(schema);
        if (schema.contains("required")) {
            EXPECT_EQ(schema_keys, (std::vector<std::string>{"type", "required", "properties"}));
            for (const auto& name : schema["required"])
                EXPECT_TRUE(schema["properties"].contains(name.get<std::string>())) << entry["name"] << " " << name;
        } else {
            EXPECT_EQ(schema_keys, (std::vector<std::string>{"type", "properties"}));
            without_required.insert(entry["name"].get<std::string>());
        }
        for (const auto& [key, property] : schema["properties"].items()) {
            EXPECT_TRUE(property["type"].is_string()) << key;
            EXPECT_TRUE(property["description"].is_string()) << key;
            for (const auto& [word, value] : property.items())
                EXPECT_TRUE(std::set<std::string>({"type", "description", "enum", "minimum", "maximum", "items", "minItems"})
                                .count(word))
                    << entry["name"] << "." << key << " uses " << word;
        }
        // Every built-in tool also has its verb.
        EXPECT_TRUE(core::mcp_tool_route(entry["name"].get<std::string>(), Json::object())) << entry["name"];
    }
    EXPECT_EQ(without_required, (std::set<std::string>{"corvanta_list", "corvanta_wait", "corvanta_plugin",
                                                       "corvanta_projects", "corvanta_roblox_scenario",
                                                       "corvanta_roblox_close"}));
}

TEST(McpCatalogue, SchemasThatDifferFromTheRest) {
    auto tools = *core::mcp_tools_builtin();
    EXPECT_EQ(tool(tools, "corvanta_list")["inputSchema"].dump(), R"({"type":"object","properties":{}})");
    const Json tiles = tool(tools, "corvanta_plan")["inputSchema"]["properties"]["tiles"];
    EXPECT_EQ(tiles["minItems"], 1);
    EXPECT_EQ(tiles["items"]["required"], Json::array({"project"}));
    EXPECT_EQ(keys(tiles["items"]["properties"]), (std::vector<std::string>{"project", "branch", "prompt", "title",
                                                                            "command", "account", "mode", "doc", "url"}));
    const Json fleet = tool(tools, "corvanta_roblox_scenario")["inputSchema"]["properties"]["tiles"];
    EXPECT_EQ(fleet["items"], Json({{"type", "string"}}));
    EXPECT_EQ(fleet["minItems"], 1);
    EXPECT_EQ(tool(tools, "corvanta_roblox_capture")["inputSchema"]["properties"]["index"]["maximum"], 16);
    for (const auto& entry : tools) {
        const Json& properties = entry["inputSchema"]["properties"];
        if (properties.contains("index") && entry["name"] != "corvanta_roblox_capture")
            EXPECT_EQ(properties["index"]["maximum"], 8) << entry["name"];
    }
    const Json columns = tool(tools, "corvanta_plans")["inputSchema"]["properties"]["columns"];
    EXPECT_FALSE(columns.contains("minimum"));
    EXPECT_FALSE(columns.contains("maximum"));
}

TEST(McpRoute, VerbsParametersAndLimits) {
    struct Case {
        const char* tool;
        const char* arguments;
        const char* verb;
        const char* params;
        int seconds;
    } cases[] = {
        {"corvanta_list", R"({"tile":"inst1"})", "list", "{}", 60},
        {"corvanta_close", "{}", "close", R"({"tile":null})", 60},
        {"corvanta_projects", R"({"filter":5})", "projects", R"({"filter":""})", 60},
        {"corvanta_projects", "{}", "projects", R"({"filter":""})", 60},
        {"corvanta_projects", R"({"filter":""})", "projects", R"({"filter":""})", 60},
        {"corvanta_send", R"({"tile":"inst2","text":"ls","submit":"true"})", "send",
         R"({"tile":"inst2","text":"ls","submit":false})", 60},
        {"corvanta_send", R"({"submit":true,"text":"ls","tile":"inst2"})", "send",
         R"({"tile":"inst2","text":"ls","submit":true})", 60},
        {"corvanta_read", R"({"face":"studio","tile":"inst1","extra":1})", "read",
         R"({"tile":"inst1","lines":null,"face":"studio"})", 60},
        {"corvanta_plans", "{}", "plans", R"({"action":"list","plan":null,"values":null,"workspace":null,"columns":null})", 60},
        {"corvanta_plans", R"({"action":""})", "plans", R"({"action":"","plan":null,"values":null,"workspace":null,"columns":null})", 60},
        {"corvanta_roblox_eval_edit", R"({"tile":"inst1","peer":"server","scope":"game","code":"return 1","index":2})", "eval",
         R"({"tile":"inst1","peer":"edit","code":"return 1","scope":"plugin"})", 60},
        {"corvanta_roblox_eval_server", R"({"tile":"inst1","peer":"client","code":"x"})", "eval",
         R"({"tile":"inst1","peer":"server","code":"x","scope":null})", 60},
        {"corvanta_roblox_eval_client", R"({"tile":"inst1","index":3,"scope":"plugin"})", "eval",
         R"({"tile":"inst1","peer":"client","index":3,"code":null,"scope":"plugin"})", 60},
        {"corvanta_roblox_scenario", R"({"tiles":["inst1","inst4"]})", "scenario",
         R"({"tile":null,"action":null,"file":null,"project":null,"tiles":["inst1","inst4"]})", 1800},
        {"corvanta_roblox_launch", R"({"place":"Obby"})", "launch", R"({"place":"Obby","timeout_s":null})", 1800},
        {"corvanta_roblox_get", R"({"tile":"inst1","path":"game"})", "tree",
         R"({"tile":"inst1","path":"game","properties":null,"peer":null,"index":null})", 60},
        {"corvanta_roblox_close", R"({"place":"Obby"})", "shut", R"({"place":"Obby","tile":null})", 60},
        {"corvanta_plan", R"({"tiles":[{"project":"a"}],"columns":"2"})", "plan",
         R"({"tiles":[{"project":"a"}],"workspace":null,"columns":"2"})", 60},
    };
    for (const auto& c : cases) {
        auto call = core::mcp_tool_route(c.tool, Json::parse(c.arguments));
        ASSERT_TRUE(call) << c.tool;
        EXPECT_EQ(call->verb, c.verb) << c.tool;
        EXPECT_EQ(call->params.dump(), c.params) << c.tool << " " << c.arguments;
        EXPECT_EQ(call->timeout.count(), c.seconds) << c.tool;
    }
}

TEST(McpRoute, WaitAllowsThePageTenSecondsMore) {
    struct Case {
        const char* arguments;
        int seconds;
    } cases[] = {
        {R"({"timeout_s":2})", 12},     {R"({"timeout_s":1})", 11},       {R"({"timeout_s":600})", 610},
        {R"({"timeout_s":5000})", 610}, {R"({"timeout_s":18446744073709551615})", 610},
        {R"({"timeout_s":0})", 130},    {R"({"timeout_s":30.5})", 130},   {R"({"timeout_s":2.0})", 130},
        {R"({"timeout_s":-5})", 130},   {R"({"timeout_s":"30"})", 130},   {R"({"timeout_s":null})", 130},
        {"{}", 130},                    {"[1]", 130},
    };
    for (const auto& c : cases) {
        auto call = core::mcp_tool_route("corvanta_wait", Json::parse(c.arguments));
        ASSERT_TRUE(call);
        EXPECT_EQ(call->timeout.count(), c.seconds) << c.arguments;
    }
}

TEST(McpRoute, OnlyExactNamesAreBuiltIn) {
    for (const char* name : {"Corvanta_List", "corvanta_list ", "corvanta_lis", "", "list", "plugin_tools"})
        EXPECT_FALSE(core::mcp_tool_route(name, Json::object())) << name;
}

TEST(McpRoute, ArgumentsThatAreNoObjectCopyNothing) {
    for (const char* arguments : {"[\"tile\",\"inst1\"]", "\"tile\"", "null", "3"}) {
        EXPECT_EQ(params_of("corvanta_send", arguments).dump(), R"({"tile":null,"text":null,"submit":false})") << arguments;
        EXPECT_EQ(params_of("corvanta_projects", arguments).dump(), R"({"filter":""})");
        EXPECT_EQ(params_of("corvanta_plans", arguments)["action"], "list");
        EXPECT_EQ(params_of("corvanta_roblox_eval_edit", arguments).dump(),
                  R"({"tile":null,"peer":"edit","code":null,"scope":"plugin"})");
    }
    EXPECT_TRUE(core::mcp_arg_copy(Json::parse(R"({"a":null})"), "a").is_null());
    EXPECT_EQ(core::mcp_arg_copy(Json::parse(R"({"a":{"b":[1]}})"), "a").dump(), R"({"b":[1]})");
}

}  // namespace route_test
}  // namespace

// Stored MCP keys as data: both sealed shapes, which keys a process in a project gets, forgetting
// a project's key before the global one, and names no environment can hold.
#include <gtest/gtest.h>

#include "core/integrations/mcp_keys.hpp"

using namespace corvanta::core;

namespace {
namespace mcp_keys_test {

using Pairs = std::vector<std::pair<std::string, std::string>>;


TEST(McpKeys, BothShapesReadAndTheTextRoundTrips) {
    // A plain object of strings is the older shape: every key global.
    const auto plain = mcp_keys_parse(R"({"b":"2","A":"1","n":3,"e":""})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->global, (McpKeyMap{{"A", "1"}, {"b", "2"}}));
    EXPECT_TRUE(plain->projects.empty());

    const auto shaped = mcp_keys_parse(R"({"global":{"G":"g"},"projects":{"/p":{"K":"k"},"/q":{}}})");
    ASSERT_TRUE(shaped);
    EXPECT_EQ(shaped->global, (McpKeyMap{{"G", "g"}}));
    EXPECT_EQ(shaped->projects, (std::map<std::string, McpKeyMap>{{"/p", {{"K", "k"}}}}));
    EXPECT_EQ(mcp_keys_text(*shaped).value(), R"({"global":{"G":"g"},"projects":{"/p":{"K":"k"}}})");
    EXPECT_EQ(mcp_keys_parse(mcp_keys_text(*shaped).value()), shaped);
    EXPECT_EQ(mcp_keys_text(McpKeyStore{}).value(), R"({"global":{},"projects":{}})");

    // Anything else is not ours to overwrite.
    for (const char* text : {"", "[]", "\"x\"", R"({"global":[]})", R"({"projects":3})", R"({"projects":{"/p":1}})", "{"})
        EXPECT_FALSE(mcp_keys_parse(text)) << text;
    EXPECT_FALSE(mcp_keys_text(McpKeyStore{{{"K", "\xff"}}, {}}));
}

TEST(McpKeys, AProcessGetsTheGlobalKeysThenItsProjectsOwn) {
    McpKeyStore store;
    mcp_key_put(store, "TOKEN", "global", "");
    mcp_key_put(store, "ONLY_G", "g", "");
    mcp_key_put(store, "TOKEN", "for-p", "/work/p");
    mcp_key_put(store, "P_KEY", "p", "/work/p/");  // the same folder: one project's keys
    mcp_key_put(store, "a_lower", "l", "");

    // The global ones first, then the project's own: a project's key stands in for its namesake.
    EXPECT_EQ(mcp_keys_env_of(store, "/work/p"),
              (Pairs{{"ONLY_G", "g"}, {"a_lower", "l"}, {"P_KEY", "p"}, {"TOKEN", "for-p"}}));
    EXPECT_EQ(mcp_keys_env_of(store, "/work/q"), (Pairs{{"ONLY_G", "g"}, {"TOKEN", "global"}, {"a_lower", "l"}}));
    EXPECT_EQ(mcp_keys_env_of(store, "/work/P"), mcp_keys_env_of(store, "/work/q"));  // another folder on Linux
    EXPECT_EQ(mcp_keys_env_of(store, ""), mcp_keys_env_of(store, "/work/q"));
    EXPECT_EQ(mcp_key_names_of(store, "/work/p"), (std::vector<std::string>{"ONLY_G", "P_KEY", "TOKEN", "a_lower"}));
    EXPECT_EQ(mcp_project_key_names_of(store, "/work/p"), (std::vector<std::string>{"P_KEY", "TOKEN"}));
    EXPECT_TRUE(mcp_project_key_names_of(store, "").empty());

    // Forgetting takes the project's key first, then the global one.
    mcp_key_forget(store, "TOKEN", "/work/p");
    EXPECT_EQ(mcp_keys_env_of(store, "/work/p"),
              (Pairs{{"ONLY_G", "g"}, {"TOKEN", "global"}, {"a_lower", "l"}, {"P_KEY", "p"}}));
    mcp_key_forget(store, "TOKEN", "/work/p");
    mcp_key_forget(store, "P_KEY", "/work/p");
    EXPECT_EQ(mcp_keys_env_of(store, "/work/p"), (Pairs{{"ONLY_G", "g"}, {"a_lower", "l"}}));
    EXPECT_TRUE(store.projects.empty());  // an emptied project leaves no trace
}

TEST(McpKeys, NamesAndValuesNoEnvironmentCanHoldAreRefusedOrLeftOut) {
    EXPECT_EQ(mcp_key_name("  GITHUB_TOKEN\t").value(), "GITHUB_TOKEN");
    EXPECT_EQ(mcp_key_name(" \u3000 ").error(), "a key needs the name of the variable it goes in.");
    EXPECT_EQ(mcp_key_name("A=B").error(), "\"A=B\" cannot be the name of an environment variable.");
    EXPECT_EQ(mcp_key_name(std::string("A\0B", 3)).error(),
              "\"" + std::string("A\0B", 3) + "\" cannot be the name of an environment variable.");

    // A store written by hand can still hold them; no process is given a cut-short secret.
    McpKeyStore store;
    store.global = {{"A=B", "x"}, {"CUT", std::string("se\0cret", 7)}, {"OK", "v"}};
    EXPECT_EQ(mcp_keys_env_of(store, ""), (Pairs{{"OK", "v"}}));
}

TEST(McpKeys, TheProjectOfAProcessIsItsRootElseItsFolder) {
    EXPECT_EQ(mcp_key_project(std::string(" /p "), std::string("/p/worktree")), "/p");
    EXPECT_EQ(mcp_key_project(std::string(" "), std::string("/p/worktree")), "/p/worktree");
    EXPECT_EQ(mcp_key_project(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace mcp_keys_test
}  // namespace

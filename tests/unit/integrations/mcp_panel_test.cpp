// The servers panel: rows in scope order, parked rows for the panel's project only, and which
// definition of a name wins.
#include <gtest/gtest.h>

#include "core/integrations/mcp_panel.hpp"

using namespace corvanta::core;

namespace {
namespace mcp_panel_test {

// Each server gets an empty object as its entry, so nothing in the definitions tells the rows
// apart: only name, scope and list order can explain the panel's result.
std::vector<ScopeServer> servers(McpScope scope, std::initializer_list<const char*> names) {
    std::vector<ScopeServer> list;
    for (const char* name : names)
        list.push_back({name, Json::object(), scope});
    return list;
}

// Flattens a row into one string so that a mismatch reads at a glance: "user:x <local" is x in
// user scope, overridden by the local one.
std::string row_summary(const Json& row) {
    std::string text = row["scope"].get<std::string>() + ":" + row["name"].get<std::string>();
    if (!row["enabled"].get<bool>())
        text += " parked";
    if (row.contains("shadowedBy"))
        text += " <" + row["shadowedBy"].get<std::string>();
    // The enabled check has to come first: parked rows carry no "corvanta" member, and reading a
    // missing key from a const Json is not allowed.
    if (row["enabled"].get<bool>() && row["corvanta"].get<bool>())
        text += " own";
    return text;
}

std::vector<std::string> summaries(const Json& panel) {
    std::vector<std::string> rows;
    for (const auto& row : panel["servers"])
        rows.push_back(row_summary(row));
    return rows;
}


// Covers precedence and parked filtering in one panel. Local beats project and project beats user:
// x sits in all three scopes, so its user and project rows both point at local, while y sits in
// user and project, so only its user row is marked.
TEST(McpPanel, ShadowingParkedRowsAndErrors) {
    McpPanelInputs inputs;
    inputs.project = "/p";
    inputs.config_file = "/h/.claude.json";
    inputs.project_file = "/p/.mcp.json";
    inputs.scopes.emplace_back(McpScope::User, servers(McpScope::User, {"corvanta", "x", "y"}));
    inputs.scopes.emplace_back(McpScope::Local, servers(McpScope::Local, {"x", "corvanta"}));
    inputs.scopes.emplace_back(McpScope::Project, servers(McpScope::Project, {"x", "y"}));
    // With "/p" as the panel's project, z shows because user scope needs no project, and y shows
    // because "/p/" is the same folder. The records w (another project) and v (local, but with no
    // project) are left out. The parked y neither shadows the live y rows nor is marked as
    // shadowed.
    inputs.parked = {{"z", McpScope::User, std::nullopt, Json::object()},
                     {"y", McpScope::Local, "/p/", Json::object()},
                     {"w", McpScope::Project, "/q", Json::object()},
                     {"v", McpScope::Local, std::nullopt, Json::object()}};
    inputs.stored_keys = {"A", "b"};
    inputs.project_keys = {"b"};
    const Json panel = mcp_panel_build(inputs);
    EXPECT_EQ(summaries(panel), (std::vector<std::string>{"user:corvanta <local own", "user:x <local", "user:y <project",
                                                          "local:x", "local:corvanta", "project:x <local", "project:y",
                                                          "user:z parked", "local:y parked"}));
    // Row 7 is the first parked one, after the seven live rows.
    EXPECT_FALSE(panel["servers"][7].contains("corvanta"));
    EXPECT_EQ(panel["storedKeys"].dump(), R"(["A","b"])");
    EXPECT_EQ(panel["projectKeys"].dump(), R"(["b"])");
    // Compares the member names in sequence, so a reordered panel fails as well as one with a
    // member missing.
    EXPECT_EQ(std::vector<std::string>({"servers", "errors", "project", "configFile", "projectFile", "secretsAvailable",
                                        "storedKeys", "projectKeys"}),
              [&] {
                  std::vector<std::string> keys;
                  for (const auto& [key, value] : panel.items())
                      keys.push_back(key);
                  return keys;
              }());

    // Without a project the parked filter turns round: v, which names no project, now appears,
    // while y and w, which name one, do not. A scope that could not be read adds an error instead
    // of rows, and the same text is reported once per scope, not merged.
    McpPanelInputs bare;
    bare.config_file = "/h/.claude.json";
    bare.scopes.emplace_back(McpScope::User, fail("/h/.claude.json is not valid JSON"));
    bare.scopes.emplace_back(McpScope::Local, fail("/h/.claude.json is not valid JSON"));
    bare.scopes.emplace_back(McpScope::Project, std::vector<ScopeServer>{});
    bare.parked = inputs.parked;
    const Json alone = mcp_panel_build(bare);
    EXPECT_EQ(summaries(alone), (std::vector<std::string>{"user:z parked", "local:v parked"}));
    EXPECT_EQ(alone["errors"].dump(), R"([{"scope":"user","error":"/h/.claude.json is not valid JSON"},)"
                                      R"({"scope":"local","error":"/h/.claude.json is not valid JSON"}])");
    EXPECT_TRUE(alone["project"].is_null());
    EXPECT_TRUE(alone["projectFile"].is_null());
}

}  // namespace mcp_panel_test
}  // namespace

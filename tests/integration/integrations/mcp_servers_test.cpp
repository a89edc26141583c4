// The MCP servers of Claude Code's scopes on disk: what a change keeps of the file, files that
// are refused byte for byte, parking and un-parking, and the panel's save.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/integrations/mcp_parked.hpp"
#include "host/integrations/agent_config.hpp"
#include "host/integrations/mcp/own.hpp"
#include "host/integrations/mcp/panel.hpp"
#include "host/integrations/mcp/parked.hpp"
#include "host/integrations/mcp/scopes.hpp"
#include "host/integrations/own_exe.hpp"
#include "platform/files/digest.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using core::McpScope;
using test::EnvOverride;
using test::TempFolder;

namespace {
namespace mcp_servers_test {

// The calls tested here run on the test thread, so the fixture needs only folders and overrides.
// Two project paths are kept so that a test can show that what is stored for one does not appear
// under the other.
class McpFiles : public ::testing::Test {
protected:
    TempFolder temp;
    EnvOverride config{"CLAUDE_CONFIG_DIR", (temp / "claude").c_str()};
    EnvOverride appdata{"APPDATA", (temp / "appdata").c_str()};
    // With the override in place, user and local scope both live in this one file; project scope
    // has a .mcp.json in the project's folder.
    std::filesystem::path claude = temp / "claude" / ".claude.json";
    std::string project = (temp / "p").string();
    std::string other = (temp / "q").string();

    // Lists the names in the order of the file. A failed read is reported and gives an empty list,
    // so the calling test goes on.
    std::vector<std::string> names(McpScope scope, const std::optional<std::string>& in) {
        std::vector<std::string> list;
        const auto servers = host::scope_servers_read(scope, in);
        EXPECT_TRUE(servers) << servers.error();
        if (servers)
            for (const auto& server : servers.value())
                list.push_back(server.name);
        return list;
    }
};

TEST_F(McpFiles, InstallKeepsTheRestOfTheFileAndItsBackupIsTheOldBytes) {
    // Keys out of alphabetical order, no line breaks and letters beyond ASCII: sorting, dropping
    // or escaping anything would show in the comparison below.
    const std::string before = "{\"z\":1,\"mcpServers\":{\"b\":{},\"a\":{}},\"é\":\"ü\"}";
    test::file_write(claude, before);
    ::chmod(claude.c_str(), 0640);
    const Json answer = host::mcp_install();
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["status"]["installed"], true);
    EXPECT_EQ(answer["status"]["current"], true);
    const std::string exe = host::own_exe_path();
    // The file is laid out anew with two blanks of indent and a final newline, but the old keys
    // keep their order and the new entry comes last in its map.
    EXPECT_EQ(test::file_text(claude).value(),
              "{\n  \"z\": 1,\n  \"mcpServers\": {\n    \"b\": {},\n    \"a\": {},\n    \"corvanta\": {\n      \"type\": "
              "\"stdio\",\n      \"command\": " + Json(exe).dump() + ",\n      \"args\": [\n        \"--mcp-stdio\"\n      ],\n"
              "      \"env\": {}\n    }\n  },\n  \"é\": \"ü\"\n}\n");
    EXPECT_EQ(test::file_text(temp / "claude" / ".claude.json.corvanta-backup").value(), before);
    // The mode set above must survive, which a replacement file with default permissions would
    // lose.
    EXPECT_EQ(test::file_mode(claude), 0640u);

    const Json removed = host::mcp_uninstall();
    ASSERT_EQ(removed["ok"], true) << removed.dump();
    EXPECT_EQ(host::agent_config_read(claude).value().dump(), R"({"z":1,"mcpServers":{"b":{},"a":{}},"é":"ü"})");
    // Removing again, with no entry left, is a success and not an error.
    EXPECT_EQ(host::mcp_uninstall()["ok"], true);
}

TEST_F(McpFiles, FilesThatDoNotParseAreNeverWritten) {
    // Ten thousand brackets that are never closed: invalid, and deep enough to strain a parser
    // that recurses once per level.
    const std::string deep(10000, '[');
    const struct {
        std::string bytes;
        // The four cases fail at successive stages: bytes that are not UTF-8, text that is not
        // JSON, a root that is not an object, and a server map that is not one.
        std::string error;  // the start of the sentence every command gives
    } cases[] = {
        {"{\"mcpServers\": {\"a\": \"\xff\"}}", "could not read " + claude.string()},
        {deep, claude.string() + " is not valid JSON"},
        {"[1]", claude.string() + " is not a JSON object"},
        {"{\"mcpServers\": []}", "mcpServers"},
    };
    for (const auto& test : cases) {
        test::file_write(claude, test.bytes);
        // Taken before the commands, so the comparison after them covers the install, the direct
        // write and the panel together.
        const auto digest = platform::file_sha256(claude);
        const Json installed = host::mcp_install();
        EXPECT_EQ(installed["ok"], false) << test.error;
        EXPECT_TRUE(installed["error"].get<std::string>().starts_with(test.error)) << installed.dump();
        const auto written = host::scope_server_write(McpScope::User, std::nullopt, "x", Json::object());
        ASSERT_FALSE(written) << test.error;
        EXPECT_TRUE(host::mcp_panel(project)["errors"].size() >= 1u);
        EXPECT_EQ(platform::file_sha256(claude), digest) << test.error;
        // A refusal comes before the first step of writing, so there is no backup either.
        EXPECT_FALSE(std::filesystem::exists(temp / "claude" / ".claude.json.corvanta-backup"));
    }
    // A folder where the file should be.
    std::filesystem::remove(claude);
    // A folder of that name makes the read itself fail. It must not pass for a missing file, which
    // would be read as having no servers.
    std::filesystem::create_directories(claude);
    EXPECT_EQ(host::mcp_install()["ok"], false);
    EXPECT_TRUE(host::mcp_own_status()["error"].get<std::string>().starts_with("could not read " + claude.string()));
}

TEST_F(McpFiles, ScopesWriteOnlyTheirOwnMap) {
    // A missing file is read as an empty scope, not as an error.
    EXPECT_TRUE(names(McpScope::Project, project).empty());
    ASSERT_TRUE(host::scope_server_write(McpScope::Project, project, "docs", Json::parse(R"({"command":"d"})")));
    EXPECT_EQ(test::file_text(temp / "p" / ".mcp.json").value(), "{\n  \"mcpServers\": {\n    \"docs\": {\n      \"command\": \"d\"\n    }\n  }\n}\n");
    EXPECT_EQ(test::file_mode(temp / "p" / ".mcp.json"), 0644u);

    // The stored key ends in a slash while the path given does not. The writes must find this
    // record and keep its other setting, rather than add a second key for the same project.
    test::file_write(claude, "{\"projects\": {\"" + project + "/\": {\"hasTrustDialogAccepted\": true}}}");
    ASSERT_TRUE(host::scope_server_write(McpScope::Local, project, "a", Json::object()));
    ASSERT_TRUE(host::scope_server_write(McpScope::Local, project, "b", Json::object()));
    // Writing an existing name replaces its entry in place, so the order stays a, b.
    ASSERT_TRUE(host::scope_server_write(McpScope::Local, project, "a", Json::parse(R"({"v":2})")));
    EXPECT_EQ(names(McpScope::Local, project), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(names(McpScope::Local, other).empty());
    EXPECT_TRUE(names(McpScope::User, project).empty());
    EXPECT_EQ(host::agent_config_read(claude).value()["projects"][project + "/"].dump(),
              R"({"hasTrustDialogAccepted":true,"mcpServers":{"a":{"v":2},"b":{}}})");

    // Removing what is not there touches nothing; removing the last leaves an empty map.
    std::filesystem::remove(temp / "claude" / ".claude.json.corvanta-backup");
    // The backup left by the earlier writes was just deleted; if it came back, the file would have
    // been written.
    ASSERT_TRUE(host::scope_server_remove(McpScope::Local, project, "nope"));
    EXPECT_FALSE(std::filesystem::exists(temp / "claude" / ".claude.json.corvanta-backup"));
    ASSERT_TRUE(host::scope_server_remove(McpScope::Project, project, "docs"));
    EXPECT_EQ(host::agent_config_read(temp / "p" / ".mcp.json").value().dump(), R"({"mcpServers":{}})");

    EXPECT_EQ(host::scope_server_write(McpScope::Local, std::nullopt, "a", Json::object()).error(),
              "local scope needs a project, and none was given.");
}

TEST_F(McpFiles, ParkingMovesAServerOutAndBackUnchanged) {
    const Json entry = Json::parse(R"({"command":"npx","args":["-y","tool"],"env":{"KEY":"${KEY}"}})");
    ASSERT_TRUE(host::scope_server_write(McpScope::Local, project, "tool", entry));
    // Switching off takes the entry out of Claude's file and into the parked list. The blanks
    // around the project are trimmed, or the later calls with the plain path would not find the
    // record.
    ASSERT_TRUE(host::mcp_server_switch("local", " " + project + " ", "tool", false));
    EXPECT_TRUE(names(McpScope::Local, project).empty());
    const Json panel = host::mcp_panel(project);
    ASSERT_EQ(panel["servers"].size(), 1u) << panel.dump();
    // The panel joins both sources; a parked server appears with the scope it came from and
    // "enabled" false.
    EXPECT_EQ(panel["servers"][0].dump(), R"({"name":"tool","scope":"local","entry":)" + entry.dump() + R"(,"enabled":false})");
    EXPECT_EQ(host::mcp_panel(other)["servers"].size(), 0u);

    // Saving a parked server keeps it parked; switching it on puts back exactly what was saved.
    const Json edited = Json::parse(R"({"command":"npx","args":["-y","tool@2"]})");
    // The save finds the name in the parked list and changes it there. Writing it to Claude's file
    // would switch the server on as a side effect.
    const auto saved = host::mcp_server_save_run(Json{{"scope", "local"}, {"project", project}, {"name", "tool"}, {"entry", edited}});
    ASSERT_TRUE(saved.outcome) << saved.outcome.error();
    EXPECT_TRUE(names(McpScope::Local, project).empty());
    ASSERT_TRUE(host::mcp_server_switch("local", project, "tool", true));
    EXPECT_EQ(host::scope_servers_read(McpScope::Local, project).value().at(0).entry, edited);
    // The parked record goes once the entry is back, so the server is not listed twice.
    EXPECT_TRUE(host::parked_load().empty());

    // Nothing to switch, or a scope Claude Code does not have.
    ASSERT_TRUE(host::mcp_server_switch("user", std::nullopt, "absent", false));
    ASSERT_TRUE(host::mcp_server_switch("project", std::nullopt, "tool", true));
    EXPECT_EQ(host::mcp_server_switch("global", std::nullopt, "tool", true).error(), "\"global\" is not a scope Claude Code has.");
}

TEST_F(McpFiles, ADamagedParkedListIsKeptAsideNotOverwritten) {
    const auto parked = host::parked_path();
    test::file_write(parked, "{\"servers\": [ broken");
    // An unreadable list counts as empty, so damage here does not stop the servers from being
    // shown.
    EXPECT_TRUE(host::parked_load().empty());
    // This write would replace the damaged text, so the old file has to be moved aside first.
    ASSERT_TRUE(host::parked_put(McpScope::User, std::nullopt, "a", Json::object()));
    EXPECT_EQ(host::parked_load().size(), 1u);
    int kept = 0;
    // The name carries a varying ending, so the copy is searched for by its beginning.
    for (const auto& item : std::filesystem::directory_iterator(parked.parent_path()))
        if (item.path().filename().string().starts_with("mcp-disabled.json.unreadable-")) {
            ++kept;
            EXPECT_EQ(test::file_text(item.path()).value(), "{\"servers\": [ broken");
        }
    // Exactly one copy, although the damaged list was read before the write as well.
    EXPECT_EQ(kept, 1);
}

TEST_F(McpFiles, ARenameWritesTheNewNameFirst) {
    ASSERT_TRUE(host::scope_server_write(McpScope::User, std::nullopt, "old", Json::parse(R"({"a":1})")));
    ASSERT_TRUE(host::scope_server_write(McpScope::User, std::nullopt, "keep", Json::object()));
    // No scope is given, which means user scope, and the blanks around the new name are trimmed.
    auto renamed = host::mcp_server_save_run(Json{{"name", " new "}, {"from", "old"}, {"entry", Json{{"a", 2}}}});
    ASSERT_TRUE(renamed.outcome) << renamed.outcome.error();
    // The new name stands after "keep" because it is added as a new entry and the old one removed,
    // not renamed in place. Writing first means that a failure between the two steps leaves both
    // names rather than none.
    EXPECT_EQ(names(McpScope::User, std::nullopt), (std::vector<std::string>{"keep", "new"}));

    // The same in a project's shared file.
    test::file_write(temp / "p" / ".mcp.json", "{\"mcpServers\": {\"x\": {}}}");
    ASSERT_TRUE(host::mcp_server_save_run(Json{{"scope", "project"}, {"project", project}, {"name", "y"}, {"from", "x"},
                                               {"entry", Json::object()}}).outcome);
    EXPECT_EQ(names(McpScope::Project, project), (std::vector<std::string>{"y"}));
}

}  // namespace mcp_servers_test
}  // namespace

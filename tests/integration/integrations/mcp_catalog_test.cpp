// The catalogue on disk: which copy wins, what a broken one hides, and installs that store their
// keys sealed, write only "${VAR}" references (as the real Claude Code CLI reads them back), drop a
// parked copy, and write nothing when a required key is missing.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/integrations/mcp/catalog.hpp"
#include "host/integrations/mcp/keys.hpp"
#include "host/integrations/mcp/parked.hpp"
#include "platform/process/process.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;
using core::McpScope;
using test::EnvOverride;
using test::TempFolder;

namespace {
namespace mcp_catalog_test {

constexpr const char* k_token = "figd_0123456789-secret-token";

class McpCatalogFiles : public ::testing::Test {
protected:
    TempFolder temp;
    EnvOverride config{"CLAUDE_CONFIG_DIR", (temp / "claude").c_str()};
    EnvOverride appdata{"APPDATA", (temp / "appdata").c_str()};
    EnvOverride local{"LOCALAPPDATA", (temp / "local").c_str()};
    std::filesystem::path claude = temp / "claude" / ".claude.json";
    std::filesystem::path resources = temp / "resources";
    std::filesystem::path user_copy = temp / "appdata" / "Corvanta" / "mcp-catalog.json";
    std::string project = (temp / "p").string();

    Json install(const Json& payload) { return host::mcp_catalog_install(payload, resources); }

    Json listed(std::string_view id) {
        const Json listing = host::mcp_catalog_list(std::nullopt, resources);
        for (const Json& entry : listing["servers"])
            if (entry["id"] == id)
                return entry;
        return nullptr;
    }

    std::vector<std::string> files_holding(const std::string& needle) {
        std::vector<std::string> found;
        for (const auto& item : std::filesystem::recursive_directory_iterator(temp.path()))
            if (item.is_regular_file())
                if (auto text = test::file_text(item.path()); text && text->find(needle) != std::string::npos)
                    found.push_back(item.path().string());
        return found;
    }
};

std::vector<std::string> ids_of(const core::McpCatalog& catalog) {
    std::vector<std::string> ids;
    for (const Json& entry : catalog.servers)
        ids.push_back(entry["id"]);
    return ids;
}


TEST_F(McpCatalogFiles, TheFirstCopyThatCanBeReadWinsWhole) {
    const Json listing = host::mcp_catalog_list(std::nullopt, resources);
    EXPECT_EQ(listing["servers"].size(), 5u);
    EXPECT_EQ(listing["source"], "built in");
    EXPECT_EQ(listing["error"], nullptr);
    EXPECT_EQ(listing["secretsAvailable"], true);

    test::file_write(resources / "mcp" / "catalog.json", R"({"servers":[{"id":"shipped","entry":{"url":"https://x"}}]})");
    EXPECT_EQ(ids_of(host::mcp_catalog_load(resources)), (std::vector<std::string>{"shipped"}));
    EXPECT_EQ(host::mcp_catalog_load(resources).source, (resources / "mcp" / "catalog.json").string());

    // A user copy that is not UTF-8 is passed over; one that is read but broken hides the rest.
    test::file_write(user_copy, "{\"servers\":[{\"id\":\"caf\xE9\"}]}");
    EXPECT_EQ(ids_of(host::mcp_catalog_load(resources)), (std::vector<std::string>{"shipped"}));
    test::file_write(user_copy, "\xEF\xBB\xBF{\"servers\":[]}");
    const core::McpCatalog broken = host::mcp_catalog_load(resources);
    EXPECT_TRUE(broken.servers.empty());
    EXPECT_EQ(broken.source, user_copy.string());
    ASSERT_TRUE(broken.error);
    EXPECT_TRUE(broken.error->starts_with("the user catalog could not be read: ")) << *broken.error;
    EXPECT_TRUE(broken.error->ends_with(" at line 1 column 1")) << *broken.error;
    EXPECT_EQ(install({{"id", "figma"}})["error"], "there is no \"figma\" in the catalog.");

    test::file_write(user_copy, R"({"servers":[{"id":"mine","entry":{"command":"mine-mcp"}},{"id":"gone","entry":{"command":""}}]})");
    EXPECT_EQ(ids_of(host::mcp_catalog_load(resources)), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(install({{"id", "gone"}})["error"], "there is no \"gone\" in the catalog.");
}

TEST_F(McpCatalogFiles, FigmaNeedsItsTokenAndKeepsItSealed) {
    const Json refused = install({{"id", "figma"}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "Figma personal access token is needed before this one can be installed.");
    EXPECT_TRUE(refused["status"].contains("servers"));
    EXPECT_FALSE(std::filesystem::exists(claude));

    const Json installed = install({{"id", "figma"}, {"answers", {{"FIGMA_API_KEY", k_token}}}});
    ASSERT_EQ(installed["ok"], true) << installed.dump();
    const Json written = Json::parse(*test::file_text(claude));
    EXPECT_EQ(written["mcpServers"]["figma"]["env"], (Json{{"FIGMA_API_KEY", "${FIGMA_API_KEY}"}}));
    EXPECT_TRUE(files_holding(k_token).empty());
    EXPECT_EQ(installed.dump().find(k_token), std::string::npos);
    EXPECT_TRUE(host::mcp_key_stored("FIGMA_API_KEY", std::nullopt));
    const Json entry = listed("figma");
    EXPECT_EQ(entry["installed"], true);
    EXPECT_EQ(entry["enabled"], true);
    EXPECT_EQ(entry["storedKeys"], (Json{"FIGMA_API_KEY"}));
    // The key is stored now, so an empty answer is enough.
    EXPECT_EQ(install({{"id", "figma"}, {"answers", {{"FIGMA_API_KEY", ""}}}})["ok"], true);

    // The real CLI reads the entry back with the reference, never the value. An untrusted folder
    // keeps it from starting the server.
    const std::filesystem::path empty_path = temp / "empty-path";
    std::filesystem::create_directories(empty_path);
    std::filesystem::create_directories(temp / "home");
    platform::ProcessSpawn cli{"/usr/bin/env",
                               {"-i", "HOME=" + (temp / "home").string(), "CLAUDE_CONFIG_DIR=" + (temp / "claude").string(),
                                "PATH=" + empty_path.string(), "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
                                std::string(CORVANTA_SOURCE_DIR) + "/node_modules/.bin/claude", "mcp", "get", "figma"},
                               temp.path().string()};
    const auto shown = platform::process_run(cli, test::ceiling(60s));
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(shown->exit_code, 0) << shown->err;
    EXPECT_NE(shown->out.find("FIGMA_API_KEY=${FIGMA_API_KEY}"), std::string::npos) << shown->out;
    EXPECT_EQ(shown->out.find(k_token), std::string::npos);
}

TEST_F(McpCatalogFiles, InstallsChooseTheirScopeAndFieldsAndReplaceAParkedCopy) {
    ASSERT_TRUE(host::parked_put(McpScope::User, std::nullopt, "context7", {{"command", "old"}}));
    Json entry = listed("context7");
    EXPECT_EQ(entry["installed"], true);
    EXPECT_EQ(entry["enabled"], false);

    ASSERT_EQ(install({{"id", "context7"}})["ok"], true);
    EXPECT_TRUE(host::parked_load().empty());
    Json written = Json::parse(*test::file_text(claude));
    EXPECT_EQ(written["mcpServers"]["context7"].dump(), R"({"type":"stdio","command":"npx","args":["-y","@upstash/context7-mcp"]})");
    EXPECT_EQ(listed("context7")["enabled"], true);

    ASSERT_EQ(install({{"id", "photoshop"}, {"answers", {{"PS_VERSION", "2023"}}}})["ok"], true);
    written = Json::parse(*test::file_text(claude));
    EXPECT_EQ(written["mcpServers"]["photoshop"]["env"], (Json{{"PS_VERSION", "2023"}}));

    // A project scope without a project fails only after the answered key was stored.
    const Json refused = install({{"id", "context7"}, {"scope", "project"}, {"answers", {{"CONTEXT7_API_KEY", "ctx-key"}}}});
    EXPECT_EQ(refused["error"], "project scope needs a project open, and none is.");
    EXPECT_TRUE(host::mcp_key_stored("CONTEXT7_API_KEY", std::nullopt));
    EXPECT_EQ(install({{"id", "context7"}, {"scope", "User"}})["error"], "\"User\" is not a scope Claude Code has.");

    const Json shared = install({{"id", "playwright"}, {"scope", "project"}, {"project", " " + project + " "}});
    ASSERT_EQ(shared["ok"], true) << shared.dump();
    const Json file = Json::parse(*test::file_text(std::filesystem::path(project) / ".mcp.json"));
    EXPECT_EQ(file["mcpServers"]["playwright"]["command"], "npx");
    bool shown = false;
    for (const Json& row : shared["status"]["servers"])
        shown = shown || (row["name"] == "playwright" && row["scope"] == "project");
    EXPECT_TRUE(shown);
}

}  // namespace mcp_catalog_test
}  // namespace

// The sealed MCP key store on disk: no value in the clear anywhere, a project's keys only for
// that project, a store that cannot be read kept aside, and a machine that cannot seal.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/integrations/mcp/keys.hpp"
#include "host/integrations/mcp/panel.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using test::EnvOverride;
using test::TempFolder;

namespace {
namespace mcp_keys_test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class McpKeyStore : public ::testing::Test {
protected:
    TempFolder temp;
    EnvOverride appdata{"APPDATA", (temp / "appdata").c_str()};
    EnvOverride local{"LOCALAPPDATA", (temp / "local").c_str()};
    std::filesystem::path store = temp / "appdata" / "Corvanta" / "mcp-secrets.dat";
    std::string p = (temp / "p").string();
    std::string q = (temp / "q").string();

    // Every file under the folder whose bytes hold `needle`.
    std::vector<std::string> files_holding(const std::filesystem::path& folder, const std::string& needle) {
        std::vector<std::string> found;
        for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
            if (item.is_regular_file())
                if (auto text = test::file_text(item.path()); text && text->find(needle) != std::string::npos)
                    found.push_back(item.path().string());
        return found;
    }
};

TEST_F(McpKeyStore, ValuesAreSealedAndReachOnlyTheirProject) {
    const std::string global_secret = "ghp_global_0123456789abcdef";
    const std::string p_secret = "sk-project-p-0123456789abcdef";
    ASSERT_TRUE(host::mcp_key_set_run(" SHARED_TOKEN ", global_secret, std::nullopt, false));
    ASSERT_TRUE(host::mcp_key_set_run("P_TOKEN", p_secret, p, true));
    ASSERT_TRUE(host::mcp_key_set_run("SHARED_TOKEN", "p-override", p + "/", true));

    EXPECT_EQ(host::mcp_keys_env(p), (Pairs{{"P_TOKEN", p_secret}, {"SHARED_TOKEN", "p-override"}}));
    EXPECT_EQ(host::mcp_keys_env(q), (Pairs{{"SHARED_TOKEN", global_secret}}));
    EXPECT_TRUE(host::mcp_key_stored("P_TOKEN", p));
    EXPECT_FALSE(host::mcp_key_stored("P_TOKEN", q));
    EXPECT_EQ(test::file_mode(store), 0600u);
    for (const std::string& secret : {global_secret, p_secret, std::string("p-override")}) {
        EXPECT_TRUE(files_holding(temp.path(), secret).empty()) << secret;
        EXPECT_EQ(host::mcp_panel(p).dump().find(secret), std::string::npos);
    }
    const core::Json panel = host::mcp_panel(p);
    EXPECT_EQ(panel["storedKeys"], (core::Json{"P_TOKEN", "SHARED_TOKEN"}));
    EXPECT_EQ(panel["projectKeys"], (core::Json{"P_TOKEN", "SHARED_TOKEN"}));
    EXPECT_EQ(panel["secretsAvailable"], true);

    // Forgetting takes the project's own key first; the last key gone still leaves a store.
    ASSERT_TRUE(host::mcp_key_set_run("SHARED_TOKEN", std::nullopt, p, false));
    EXPECT_EQ(host::mcp_keys_env(p), (Pairs{{"SHARED_TOKEN", global_secret}, {"P_TOKEN", p_secret}}));
    ASSERT_TRUE(host::mcp_key_set_run("SHARED_TOKEN", std::string(), p, false));
    ASSERT_TRUE(host::mcp_key_set_run("P_TOKEN", std::nullopt, p, false));
    EXPECT_TRUE(host::mcp_keys_env(p).empty());
    EXPECT_TRUE(std::filesystem::exists(store));

    EXPECT_EQ(host::mcp_key_set_run("A=B", "x", std::nullopt, false).error(),
              "\"A=B\" cannot be the name of an environment variable.");
    EXPECT_EQ(host::mcp_key_set_run("  ", "x", std::nullopt, false).error(),
              "a key needs the name of the variable it goes in.");
}

TEST_F(McpKeyStore, AStoreThatDoesNotUnsealIsKeptAsideNotOverwritten) {
    const std::string foreign = "\x01not sealed on this account";
    test::file_write(store, foreign);
    EXPECT_TRUE(host::mcp_keys_env(std::nullopt).empty());
    EXPECT_TRUE(host::mcp_key_names(std::nullopt).empty());

    ASSERT_TRUE(host::mcp_key_set_run("NEW", "value-1", std::nullopt, false));
    EXPECT_EQ(host::mcp_keys_env(std::nullopt), (Pairs{{"NEW", "value-1"}}));
    std::vector<std::string> aside;
    for (const auto& name : test::folder_names(store.parent_path()))
        if (name.starts_with("mcp-secrets.dat.unreadable-"))
            aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::file_text(store.parent_path() / aside[0]), foreign);
}

TEST_F(McpKeyStore, AMachineThatCannotSealStoresNothing) {
    std::filesystem::create_directories(temp / "local" / "Corvanta" / "seal.key");  // the key cannot be made or read
    EXPECT_FALSE(host::mcp_secrets_available());
    const std::string refused = "this machine cannot store a secret securely, so Corvanta will not store it at all";
    EXPECT_EQ(host::mcp_key_set_run("K", "v", std::nullopt, false).error(), refused);
    EXPECT_EQ(host::mcp_key_set_run("K", std::nullopt, std::nullopt, false).error(), refused);
    EXPECT_FALSE(std::filesystem::exists(store));
    EXPECT_EQ(host::mcp_panel(std::nullopt)["secretsAvailable"], false);
}

}  // namespace mcp_keys_test
}  // namespace

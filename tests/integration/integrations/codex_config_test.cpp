// Corvanta's entry in Codex's configuration file on disk: the folder and file made when missing,
// the backup and the mode kept, the file given back byte for byte, and refused files left untouched.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/integrations/mcp/codex.hpp"
#include "host/integrations/own_exe.hpp"
#include "platform/files/digest.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using test::EnvOverride;
using test::TempFolder;

namespace {
namespace codex_config_test {

class CodexFiles : public ::testing::Test {
protected:
    TempFolder temp;
    EnvOverride home{"CODEX_HOME", (temp / "codex").c_str()};
    std::filesystem::path config = temp / "codex" / "config.toml";
    std::filesystem::path backup = temp / "codex" / "config.toml.corvanta-backup";
};

const char* const k_fixture =
    "# written by hand\r\nmodel = 'gpt-5'  # literal\r\n\r\n[mcp_servers.docs]\r\ncommand = 'C:\\tools\\docs.exe'\r\n"
    "args = [\"--stdio\"]\r\n\r\n[tui]\r\nnotifications = true\r\n";

TEST_F(CodexFiles, InstallMakesTheFileAndUninstallGivesTheBytesBack) {
    const std::string exe = host::own_exe_path();
    const Json before = host::codex_own_status();
    EXPECT_EQ(before.dump(), Json({{"configFile", config.string()}, {"command", exe}, {"installed", false},
                                   {"current", false}, {"installedCommand", nullptr}}).dump());
    EXPECT_EQ(host::codex_uninstall()["ok"], true);
    EXPECT_FALSE(std::filesystem::exists(temp / "codex"));

    const Json installed = host::codex_install();
    ASSERT_EQ(installed["ok"], true) << installed.dump();
    EXPECT_EQ(installed["status"]["current"], true);
    EXPECT_EQ(installed["status"]["installedCommand"], exe);
    EXPECT_EQ(test::file_text(config).value(),
              "[mcp_servers.corvanta]\ncommand = " + Json(exe).dump() + "\nargs = [\"--mcp-stdio\"]\n");
    EXPECT_EQ(test::file_mode(config), 0600u);
    EXPECT_FALSE(std::filesystem::exists(backup));

    test::file_write(config, k_fixture);
    ::chmod(config.c_str(), 0640);
    ASSERT_EQ(host::codex_install()["ok"], true);
    const std::string with_entry = test::file_text(config).value();
    EXPECT_EQ(test::file_text(backup).value(), k_fixture);
    EXPECT_EQ(test::file_mode(config), 0640u);
    EXPECT_NE(with_entry.find("\r\n[mcp_servers.corvanta]\r\ncommand = "), std::string::npos) << with_entry;

    const Json removed = host::codex_uninstall();
    ASSERT_EQ(removed["ok"], true) << removed.dump();
    EXPECT_EQ(removed["status"]["installed"], false);
    EXPECT_EQ(test::file_text(config).value(), k_fixture);
    EXPECT_EQ(test::file_text(backup).value(), with_entry);
    // Nothing left to take out: nothing written, the backup stays as it was.
    EXPECT_EQ(host::codex_uninstall()["ok"], true);
    EXPECT_EQ(test::file_text(backup).value(), with_entry);
}

TEST_F(CodexFiles, RefusedFilesAreNeverWritten) {
    const std::string shown = config.string();
    const struct {
        std::string bytes;
        std::string error;  // the start of what install says
        bool uninstall_ok;
    } cases[] = {
        {"model = 'o3'\nmodel = 'o4'\n", shown + " is not valid TOML, so Corvanta will not rewrite it.", false},
        {"[mcp_servers.corvanta]\ncommand = \"\xC3(\"\n", shown + " is not valid TOML", false},
        {"mcp_servers = \"docs\"\n", "mcp_servers in " + shown + " is not a table, so Corvanta will not rewrite it.", true},
        {"[[mcp_servers]]\nname = 'docs'\n", "mcp_servers in " + shown + " is not a table", true},
    };
    for (const auto& test : cases) {
        test::file_write(config, test.bytes);
        const auto digest = platform::file_sha256(config);
        const Json installed = host::codex_install();
        EXPECT_EQ(installed["ok"], false) << test.bytes;
        EXPECT_TRUE(installed["error"].get<std::string>().starts_with(test.error)) << installed.dump();
        EXPECT_EQ(host::codex_uninstall()["ok"], test.uninstall_ok) << test.bytes;
        EXPECT_EQ(host::codex_own_status().contains("error"), !test.uninstall_ok) << test.bytes;
        EXPECT_EQ(platform::file_sha256(config), digest) << test.bytes;
        EXPECT_FALSE(std::filesystem::exists(backup)) << test.bytes;
    }
    // A folder where the file should be.
    std::filesystem::remove(config);
    std::filesystem::create_directories(config);
    EXPECT_TRUE(host::codex_own_status()["error"].get<std::string>().starts_with("could not read " + shown + ": "));
    EXPECT_TRUE(host::codex_install()["error"].get<std::string>().starts_with("could not read " + shown + ": "));
}

TEST_F(CodexFiles, WithoutCodexHomeTheFileIsInTheProfileFolder) {
    EnvOverride profile{"USERPROFILE", temp.path().c_str()};
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        EnvOverride unset{"CODEX_HOME", value};
        EXPECT_EQ(host::codex_config_path(), temp / ".codex" / "config.toml");
    }
    EXPECT_EQ(host::codex_config_path(), config);
}

}  // namespace codex_config_test
}  // namespace

// Our hook entries in a real Claude Code settings file: where the file is, and that installing and
// removing them leaves every other byte of meaning in place.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/hooks/hook_entries.hpp"
#include "host/integrations/agent_config.hpp"
#include "host/integrations/hook_settings.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using test::EnvOverride;
using test::TempFolder;

namespace {
namespace hook_settings_test {

TEST(ClaudeSettingsPath, ConfigFolderThenProfileThenHome) {
    struct Case {
        const char* config;
        const char* profile;
        const char* home;
        const char* path;
    };
    const Case cases[] = {
        {"/c/conf", "/p", "/h", "/c/conf/settings.json"},
        {"", "/p", "/h", "/p/.claude/settings.json"},
        {nullptr, "/p", "/h", "/p/.claude/settings.json"},
        {nullptr, nullptr, "/h", "/h/.claude/settings.json"},
    };
    for (const Case& c : cases) {
        EnvOverride config("CLAUDE_CONFIG_DIR", c.config);
        EnvOverride profile("USERPROFILE", c.profile);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(host::claude_settings_path(), c.path);
    }
}

// Our entries under the seven events of the file as it stands now.
int entries_of_ours(const std::filesystem::path& path) {
    const Json settings = host::agent_config_read(path).value();
    int count = 0;
    for (std::string_view event : core::HOOK_EVENTS)
        for (const Json& group : settings["hooks"].value(std::string(event), Json::array()))
            for (const Json& entry : group.value("hooks", Json::array()))
                count += core::hook_entry_port(entry).has_value();
    return count;
}

class HookSettings : public ::testing::Test {
protected:
    TempFolder temp;
    EnvOverride config{"CLAUDE_CONFIG_DIR", (temp / "claude").c_str()};
    std::filesystem::path path = temp / "claude" / "settings.json";
};

TEST_F(HookSettings, InstallTwiceThenUninstallGivesTheUsersDocumentBack) {
    // Kept in a dotfiles folder and linked, readable by the group only, with a secret in "env".
    const auto real = temp / "dotfiles" / "claude-settings.json";
    const std::string original = R"json({
  "env": {"ANTHROPIC_API_KEY": "sk-secret"},
  "hooks": {
    "Stop": [
      {"hooks": [{"type": "command", "command": "notify-send 'done'"}]}
    ],
    "PreToolUse": [
      {"matcher": "Bash", "hooks": [{"type": "command", "command": "audit"}]}
    ],
    "Notification": [
      {"matcher": "permission", "hooks": [
        {"type": "http", "url": "http://127.0.0.1:34990/hook", "allowedEnvVars": ["CORVANTA_TILE"]},
        {"type": "http", "url": "http://127.0.0.1:8080/hook", "allowedEnvVars": ["OTHER"]}
      ]}
    ]
  },
  "permissions": {"allow": ["Bash(ls:*)"]}
})json";
    test::file_write(real, original);
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(real, path);

    const Json first = host::hooks_install(34995);
    ASSERT_EQ(first["ok"], true) << first.dump();
    EXPECT_EQ(test::file_text(temp / "dotfiles" / "claude-settings.json.corvanta-backup"), original);
    const Json second = host::hooks_install(34996);
    ASSERT_EQ(second["ok"], true) << second.dump();

    const Json current = Json({{"configFile", path.string()}, {"port", 34996}, {"events", 7}, {"installed", true},
                               {"current", true}, {"installedPorts", Json::array({34996})}});
    EXPECT_EQ(second["status"].dump(), current.dump());
    EXPECT_EQ(entries_of_ours(path), 7);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(test::file_mode(real), 0640u);
    const Json installed = host::agent_config_read(path).value();
    EXPECT_EQ(installed["hooks"]["Notification"][0]["hooks"].size(), 1u);  // the old entry of ours is gone
    EXPECT_EQ(installed["hooks"]["Stop"][0], Json::parse(original)["hooks"]["Stop"][0]);

    const Json removed = host::hooks_uninstall(34996);
    ASSERT_EQ(removed["ok"], true) << removed.dump();
    EXPECT_EQ(removed["status"]["installed"], false);
    EXPECT_EQ(removed["status"]["installedPorts"], Json::array());
    Json expected = Json::parse(original);
    expected["hooks"]["Notification"][0]["hooks"].erase(0);
    EXPECT_EQ(host::agent_config_read(path).value().dump(), expected.dump());
    EXPECT_EQ(test::folder_names(temp / "dotfiles"),
              (std::vector<std::string>{"claude-settings.json", "claude-settings.json.corvanta-backup"}));
    EXPECT_EQ(test::folder_names(temp / "claude"), std::vector<std::string>{"settings.json"});
}

TEST_F(HookSettings, MissingFileGetsOnlyTheHooksAndUninstallLeavesItMissing) {
    const Json nothing = host::hooks_uninstall(34995);
    EXPECT_EQ(nothing["ok"], true);
    EXPECT_FALSE(std::filesystem::exists(temp / "claude"));

    const Json installed = host::hooks_install(34995);
    ASSERT_EQ(installed["ok"], true) << installed.dump();
    const Json settings = host::agent_config_read(path).value();
    ASSERT_EQ(settings.size(), 1u);
    std::vector<std::string> events;
    for (const auto& [event, groups] : settings["hooks"].items())
        events.push_back(event);
    EXPECT_EQ(events, std::vector<std::string>(core::HOOK_EVENTS.begin(), core::HOOK_EVENTS.end()));
    EXPECT_EQ(test::folder_names(temp / "claude"), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(host::hooks_status_read(34995)["current"], true);
    EXPECT_EQ(host::hooks_status_read(34999)["current"], false);

    // The section goes with its last entry; the file stays, as an empty object.
    ASSERT_EQ(host::hooks_uninstall(34995)["ok"], true);
    EXPECT_EQ(test::file_text(path), "{}\n");
}

TEST_F(HookSettings, UnreadableSettingsAreReportedAndLeftAsTheyAre) {
    const std::string p = path.string();
    struct Case {
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"{\"hooks\": []}", "hooks in " + p + " is not an object, so Corvanta will not rewrite it."},
        {"{\"hooks\": \"x\"}", "hooks in " + p + " is not an object, so Corvanta will not rewrite it."},
        {"{\"hooks\": {},}", p + " is not valid JSON, so Corvanta will not rewrite it. Fix or move it and try again."},
        {"[]", p + " is not a JSON object, so Corvanta will not rewrite it."},
    };
    for (const Case& c : cases) {
        test::file_write(path, c.bytes);
        const Json status = host::hooks_status_read(34995);
        EXPECT_EQ(status.dump(), Json({{"configFile", p}, {"port", 34995}, {"events", 7}, {"installed", false},
                                       {"current", false}, {"error", c.error}})
                                     .dump());
        for (const Json& reply : {host::hooks_install(34995), host::hooks_uninstall(34995)})
            EXPECT_EQ(reply.dump(), Json({{"ok", false}, {"error", c.error}, {"status", status}}).dump());
        EXPECT_EQ(test::file_text(path), c.bytes);
        EXPECT_EQ(test::folder_names(temp / "claude"), std::vector<std::string>{"settings.json"});
    }
}

}  // namespace hook_settings_test
}  // namespace

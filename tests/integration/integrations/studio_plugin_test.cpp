// The Studio plugin file on disk: where it goes, the bytes written from the real template, the
// status read back, and the failures that leave an earlier copy and no temporary file behind.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/studio_plugin_template.hpp"
#include "core/base/product.hpp"
#include "core/studio/plugin_config.hpp"
#include "host/integrations/studio_plugin.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using test::EnvOverride;
using test::TempFolder;

namespace {
namespace studio_plugin_test {

// Drives the install, status and uninstall calls for one plugin file against a throwaway folder.
// The fixture points the environment into that folder and builds the config from this key;
// status() passes the same config and template as the installs do, so a status read by hand can be
// compared with the one inside a reply. Failures are made on disk, by putting a directory, a plain
// file or a symbolic link in the way, and are judged by the reply as well as by what is left
// behind.
const std::string k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Members initialise in the order declared: temp has to come before the paths built on it, and dir
// before the override and the file path that use it.
class StudioPluginFile : public ::testing::Test {
protected:
    TempFolder temp;
    EnvOverride local{"LOCALAPPDATA", (temp / "local").c_str()};
    // None of these levels exists at first, so an install has to create the whole chain and not
    // just the last folder.
    std::filesystem::path dir = temp / "deep" / "er" / "Plugins";
    EnvOverride named{"CORVANTA_PLUGINS_DIR", dir.c_str()};
    std::filesystem::path file = dir / "Corvanta.rbxmx";
    core::StudioPluginConfig config = core::studio_plugin_config(k_token);
    std::string_view template_text = app::studio_plugin_template();

    Json status() { return host::studio_plugin_status_read(config, template_text); }
};

TEST_F(StudioPluginFile, FolderComesFromTheVariableElseTheLocalDataRoot) {
    EXPECT_EQ(host::studio_plugins_dir(), dir);
    for (const char* unusable : {"", "relative/plugins"}) {
        // An empty value and a relative path are treated alike: both count as no answer, and the
        // lookup moves on to LOCALAPPDATA.
        EnvOverride override{"CORVANTA_PLUGINS_DIR", unusable};
        EXPECT_EQ(host::studio_plugins_dir(), temp / "local" / "Roblox" / "Plugins") << unusable;
        // Set after the check above, which still needs the fixture's LOCALAPPDATA. From here both
        // variables are unusable, and XDG_DATA_HOME has to decide.
        EnvOverride relative_local{"LOCALAPPDATA", unusable};
        EnvOverride data{"XDG_DATA_HOME", (temp / "data").c_str()};
        EXPECT_EQ(host::studio_plugins_dir(), temp / "data" / "Roblox" / "Plugins") << unusable;
    }
}

TEST_F(StudioPluginFile, InstallWritesTheTemplateFilledInPrivately) {
    const Json before = status();
    EXPECT_EQ(before["installed"], false);
    EXPECT_EQ(before["dirExists"], false);
    EXPECT_TRUE(before["installedBuild"].is_null());

    const Json reply = host::studio_plugin_install(config, template_text);
    // Fatal on failure, because the checks below read the installed file and its text.
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const Json& after = reply["status"];
    EXPECT_EQ(after["installed"], true);
    EXPECT_EQ(after["current"], true);
    EXPECT_EQ(after["dirExists"], true);
    EXPECT_EQ(after["installedBuild"], after["build"]);
    // The file holds the key in plain text, so nobody but its owner may read it.
    EXPECT_EQ(test::file_mode(file), 0600u);
    EXPECT_EQ(test::file_mode(dir), 0700u);
    EXPECT_FALSE(std::filesystem::exists(dir / "Corvanta.rbxmx.corvanta-tmp"));

    const std::string bytes = test::file_text(file).value();
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    EXPECT_EQ(bytes.rfind("<roblox version=\"4\">\r\n", 0), 0u);
    // The prefix checked above puts text before the first line feed, so there is a byte at at - 1
    // to look at.
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
        ASSERT_EQ(bytes[at - 1], '\r') << "a bare line feed at byte " << at;
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

    const std::string stamp = after["build"];
    EXPECT_NE(bytes.find("token = \"" + k_token + "\","), std::string::npos);
    EXPECT_NE(bytes.find("ports = { 34990, 34991, 34992, 34993, 34994 },"), std::string::npos);
    EXPECT_NE(bytes.find("build = \"" + stamp + "\","), std::string::npos);
    // With the three values put back as placeholders, the file is the template the stamp hashes.
    std::string undone = bytes;
    // Each search starts again from the front until the value is gone. This ends because no
    // placeholder contains the value it stands in for.
    for (const auto& [value, placeholder] :
         {std::pair<std::string, std::string>{k_token, "@@TOKEN@@"}, {"34990, 34991, 34992, 34993, 34994", "@@PORTS@@"},
          {stamp, "@@BUILD@@"}})
        for (std::size_t at; (at = undone.find(value)) != std::string::npos;)
            undone.replace(at, value.size(), placeholder);
    EXPECT_EQ(undone, template_text);
    // The hash is taken over the text with its placeholders still in, so neither the key nor the
    // ports have a part in the stamp.
    EXPECT_EQ(stamp, core::plugin_build_stamp(core::product_version, undone));

    // One changed character of the key makes the copy stale; a new install mends it.
    std::string changed = bytes;
    const std::size_t key_at = changed.find(k_token);
    // Flips between two digits so the byte surely differs; this key starts with 0 and gets a 1.
    // The stamp in the file stays as it was, so "current" cannot rest on the stamp alone.
    changed[key_at] = changed[key_at] == '0' ? '1' : '0';
    test::file_write(file, changed);
    EXPECT_EQ(status()["installed"], true);
    EXPECT_EQ(status()["current"], false);
    EXPECT_EQ(host::studio_plugin_install(config, template_text)["status"]["current"], true);
}

TEST_F(StudioPluginFile, FailuresAnswerWithTheSentenceAndAFreshStatus) {
    // A folder where the file should be: unreadable for the status, and neither written over nor removed.
    std::filesystem::create_directories(file);
    // Kept for the comparison below: a failed install has to report the same status as a plain
    // read.
    const Json blocked = status();
    EXPECT_EQ(blocked["installed"], false);
    EXPECT_EQ(blocked["error"], "could not read " + file.string() + ": Is a directory (os error 21)");
    const Json install = host::studio_plugin_install(config, template_text);
    EXPECT_EQ(install["ok"], false);
    EXPECT_EQ(install["error"].get<std::string>().rfind("could not write " + file.string() + ": ", 0), 0u)
        << install.dump();
    EXPECT_EQ(install["status"], blocked);
    EXPECT_FALSE(std::filesystem::exists(dir / "Corvanta.rbxmx.corvanta-tmp"));
    const Json uninstall = host::studio_plugin_uninstall(config, template_text);
    EXPECT_EQ(uninstall["ok"], false);
    EXPECT_EQ(uninstall["error"].get<std::string>().rfind("could not remove " + file.string() + ": ", 0), 0u);
    // remove() takes a directory only when it is empty, so this also fails if the install left
    // something inside.
    std::filesystem::remove(file);

    // A file in place of the folder cannot be created through.
    std::filesystem::remove_all(temp / "deep");
    // With a plain file named "deep", the first level of the plugin folder already cannot be made.
    test::file_write(temp / "deep", "x");
    const Json refused = host::studio_plugin_install(config, template_text);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"].get<std::string>().rfind("could not create " + dir.string() + ": ", 0), 0u)
        << refused.dump();
    std::filesystem::remove(temp / "deep");

    // Text that is not UTF-8 is unreadable too; removing it, and removing nothing, both succeed.
    std::filesystem::create_directories(dir);
    // The byte 0xff never occurs in UTF-8.
    test::file_write(file, "build = \"\xff\"");
    EXPECT_EQ(status()["error"], "could not read " + file.string() + ": it is not UTF-8 text");
    // Round 0 removes the file; round 1 finds none and must answer the same.
    for (int round = 0; round < 2; ++round) {
        const Json removed = host::studio_plugin_uninstall(config, template_text);
        EXPECT_EQ(removed["ok"], true) << removed.dump();
        EXPECT_EQ(removed["status"]["installed"], false);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(StudioPluginFile, ALeftoverTemporaryLinkIsReplacedNotFollowed) {
    std::filesystem::create_directories(dir);
    const std::filesystem::path victim = temp / "victim";
    test::file_write(victim, "keep");
    // The link sits at the temporary name the install uses. Opening that name for writing would go
    // through the link and overwrite the victim.
    std::filesystem::create_symlink(victim, dir / "Corvanta.rbxmx.corvanta-tmp");
    ASSERT_EQ(host::studio_plugin_install(config, template_text)["ok"], true);
    EXPECT_EQ(test::file_text(victim), "keep");
    // symlink_status looks at the link itself, so even a link with a missing target would be
    // noticed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "Corvanta.rbxmx.corvanta-tmp")));
}

}  // namespace studio_plugin_test
}  // namespace

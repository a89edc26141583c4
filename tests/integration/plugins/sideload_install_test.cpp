// Installing what was read into the installed-plugins folder through its staging folder, and
// removing an installed copy: what is written, what is left, and what a link in the way gets.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/plugins/sideload.hpp"
#include "host/plugins/sideload_install.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace corvanta::test;
namespace fs = std::filesystem;

namespace {
namespace sideload_install_test {

core::LoadedPlugin clock_plugin(const std::string& version, const std::string& extra_name) {
    core::PluginFiles files{
        {"plugin.json", R"({"id": "clock", "name": "Clock", "version": ")" + version +
                            R"(", "main": "init.luau", "apiVersion": 1, "slot": "topbar"})"},
        {"init.luau", "return " + version + "\n"},
        {"lib/" + extra_name, extra_name},
    };
    auto loaded = core::plugin_json_parse(std::move(files));
    EXPECT_TRUE(loaded) << loaded.error();
    return *loaded;
}

std::vector<std::string> tree_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PluginInstall, ReplacesWholeThroughTheStagingFolder) {
    TempFolder temp;
    const fs::path plugins = temp / "appdata" / "plugins";  // made by the first install

    auto first = host::plugin_install(clock_plugin("1.0.0", "old.luau"), plugins);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->id, "clock");
    EXPECT_EQ(first->version, "1.0.0");
    EXPECT_FALSE(first->replaced);

    // A staging folder left by a crash, with stray files, does not leak into the next copy.
    file_write(plugins / ".clock.installing" / "stray.txt", "left over");
    auto second = host::plugin_install(clock_plugin("2.0.0", "new.luau"), plugins);
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(second->replaced);
    EXPECT_EQ(tree_of(plugins), (std::vector<std::string>{"clock", "clock/init.luau", "clock/lib", "clock/lib/new.luau",
                                                          "clock/plugin.json"}));
    EXPECT_EQ(file_text(plugins / "clock" / "init.luau"), "return 2.0.0\n");
    EXPECT_EQ(file_mode(plugins / "clock" / "init.luau"), 0644u);

    // What is installed reads back as exactly what was reviewed.
    const auto reviewed = clock_plugin("2.0.0", "new.luau");
    const auto read_back = host::plugin_source_load((plugins / "clock").string());
    ASSERT_TRUE(read_back) << read_back.error();
    EXPECT_EQ(core::plugin_digest(*read_back), core::plugin_digest(reviewed));
}

TEST(PluginInstall, AFailedInstallLeavesTheInstalledCopy) {
    TempFolder temp;
    const fs::path plugins = temp / "plugins";
    ASSERT_TRUE(host::plugin_install(clock_plugin("1.0.0", "old.luau"), plugins));
    const auto before = tree_of(plugins);

    // A file where the staging folder's parent folder must go stops the writing part way.
    auto broken = clock_plugin("2.0.0", "new.luau");
    broken.files["lib"] = "a file where a folder must go";
    const auto refused = host::plugin_install(broken, plugins);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("could not ")) << refused.error();
    EXPECT_EQ(tree_of(plugins), before);
    EXPECT_EQ(file_text(plugins / "clock" / "init.luau"), "return 1.0.0\n");

    auto misnamed = clock_plugin("2.0.0", "new.luau");
    misnamed.id = "../clock";
    EXPECT_EQ(host::plugin_install(misnamed, plugins).error(), "that is not a plugin id");
    EXPECT_EQ(tree_of(plugins), before);
}

TEST(PluginRemove, DeletesTheFolderAndOnlyTheLinkOfALink) {
    TempFolder temp;
    const fs::path plugins = temp / "plugins";
    ASSERT_TRUE(host::plugin_install(clock_plugin("1.0.0", "old.luau"), plugins));
    EXPECT_TRUE(host::installed_plugin_remove(plugins, "clock"));
    EXPECT_FALSE(fs::exists(plugins / "clock"));
    EXPECT_TRUE(host::installed_plugin_remove(plugins, "never-there"));

    file_write(temp / "elsewhere" / "plugin.json", "{}");
    fs::create_directory_symlink(temp / "elsewhere", plugins / "linked");
    EXPECT_TRUE(host::installed_plugin_remove(plugins, "linked"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / "linked")));
    EXPECT_EQ(file_text(temp / "elsewhere" / "plugin.json"), "{}");
}

}  // namespace sideload_install_test
}  // namespace

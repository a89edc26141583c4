// The plugin scan over real folders: which root wins an id, links in the roots passed over,
// manifests that are no regular file or too large refused without waiting on them, and the
// registry rebuilt whole by every scan.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/plugins/registry.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
namespace fs = std::filesystem;

namespace {
namespace registry_test {

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again: ROOT/a with /x/ROOT for ROOT gives /x/ROOT/a. `from` must not be empty, or the
// loop would never end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// `members` is raw JSON text without a leading comma, added at the end. A name given again there
// overrides the one above, because the parser keeps the last of two equal names. Tests use this to
// change main or slot.
std::string manifest(const std::string& id, const std::string& members = "") {
    return R"({"id": ")" + id + R"(", "name": "N", "version": "1", "main": "init.luau", "apiVersion": 1,
               "slot": "topbar")" + (members.empty() ? "" : ", " + members) + "}";
}

// The main file is written too, so a plugin made here fails only for what a test changes
// afterwards.
void plugin_write(const fs::path& folder, const std::string& id, const std::string& members = "") {
    test::file_write(folder / "plugin.json", manifest(id, members));
    test::file_write(folder / "init.luau", "return {}");
}

// The pointer leads into `list`, which must outlive it, and is null when no item has the id. Each
// item needs an "id", because a lookup in a const Json does not add a missing one.
const Json* item_of(const Json& list, const std::string& id) {
    for (const Json& item : list)
        if (item["id"] == id)
            return &item;
    return nullptr;
}

TEST(PluginScan, FixtureTreeMatchesTheGoldenList) {
    const fs::path root = fs::path(CORVANTA_SOURCE_DIR) / "tests/fixtures/plugins/registry";
    const Json setting = Json::parse(R"({
        "clock": {"slot": "topbar", "collapsed": true},
        "weather": {"enabled": false, "slot": "sidebar.foot", "settings": {"city": "Oslo"}},
        "gone": {"enabled": false}})");
    host::PluginRegistry plugins(root / "resources", root / "installed", &setting);
    // The roots are given in different forms: one ends in a slash and one ends in a file name.
    host::plugin_roots_set(plugins, {root / "linked/clock-dev", root / "linked/foo", root / "linked/half-done/",
                                     root / "linked/missing", root / "linked/foo/init.luau"});

    host::plugins_scan(plugins);

    auto golden = test::file_text(fs::path(CORVANTA_SOURCE_DIR) / "tests/fixtures/plugins/registry_golden.json");
    ASSERT_TRUE(golden);
    // The golden file has ROOT where an absolute path belongs, since the source folder differs
    // between machines. The added newline matches the end of the text file, which dump does not
    // write.
    EXPECT_EQ(host::plugin_list_items(plugins).dump(2) + "\n", replaced(*golden, "ROOT", root.string()));

    // The scan reads the saved choices and never rewrites them.
    EXPECT_EQ(host::plugin_state_json(plugins), setting);
    // Each record of the snapshot adds a line, so a tool too many would show as well as a wrong
    // one. The public name joins the plugin id and the tool: clock and time_now give
    // clock_time_now.
    std::string tools;
    for (const auto& record : host::plugins_snapshot(plugins))
        tools += core::plugin_tool_json(record).dump() + "\n";
    EXPECT_EQ(tools, R"({"name":"clock_time_now","tool":"time_now","pluginId":"clock",)"
                     R"("description":"The time where the user is","inputSchema":{"type":"object"}})"
                     "\n");
}

TEST(PluginScan, LinksInTheRootsAreNotFollowedButALinkedRootIs) {
    test::TempFolder temp;
    const fs::path installed = temp / "data/plugins";
    const fs::path resources = temp / "resources";
    // Both real plugins lie outside the scanned folders, so the scan can reach them through links
    // alone.
    plugin_write(temp / "elsewhere/clock", "clock");
    plugin_write(temp / "elsewhere/work", "work");
    fs::create_directories(installed);
    fs::create_directories(resources / "plugins");
    fs::create_directory_symlink(temp / "elsewhere/clock", installed / "clock");
    fs::create_directory_symlink(temp / "elsewhere/clock", resources / "plugins" / "clock");
    // This link puts a manifest directly into the installed root, which must not turn the root
    // itself into a plugin.
    fs::create_symlink(temp / "elsewhere/clock/plugin.json", installed / "plugin.json");
    fs::create_directory_symlink(temp / "elsewhere/work", temp / "work-link");
    host::PluginRegistry plugins(resources, installed, nullptr);
    host::plugin_roots_set(plugins, {temp / "work-link"});

    host::plugins_scan(plugins);

    const Json list = host::plugin_list_items(plugins);
    // The single item is work: neither of the two clock links nor the linked manifest added one,
    // not even as a failed plugin.
    ASSERT_EQ(list.size(), 1u) << list.dump(2);
    EXPECT_EQ(list[0]["id"], "work");
    EXPECT_EQ(list[0]["ok"], true);
    EXPECT_EQ(list[0]["origin"], "linked");
    // The folder is reported as the link that was named as root, not as the place the link leads
    // to.
    EXPECT_EQ(list[0]["dir"], (temp / "work-link").string());
}

TEST(PluginScan, ManifestsAreReadOnlyAsBoundedRegularFiles) {
    test::TempFolder temp;
    const fs::path installed = temp / "plugins";
    fs::create_directories(installed / "fifo");
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
    // scan that simply opened the manifest would hang.
    ASSERT_EQ(::mkfifo((installed / "fifo/plugin.json").c_str(), 0600), 0);
    fs::create_directories(installed / "folder/plugin.json");
    // Past the size any plugin file may have, though still a valid manifest.
    plugin_write(installed / "huge", "huge", R"("description": ")" + std::string(512 * 1024, 'x') + R"(")");
    // The second "main" wins over init.luau and names a folder. Only a file will do, so the plugin
    // is reported as missing init.
    plugin_write(installed / "main-folder", "main-folder", R"("main": "init")");
    fs::create_directories(installed / "main-folder/init");
    // Inside a plugin folder links are followed: entry.luau leads to init.luau beside it and is
    // accepted as the main file.
    plugin_write(installed / "main-link", "main-link", R"("main": "entry.luau")");
    fs::create_symlink("init.luau", installed / "main-link/entry.luau");
    // The manifest is reached through a link that leaves the installed root and is still accepted.
    // The id matches the folder that holds the link, and init.luau has to lie beside the link, not
    // beside its target.
    plugin_write(temp / "elsewhere", "manifest-link");
    fs::create_directories(installed / "manifest-link");
    fs::create_symlink(temp / "elsewhere/plugin.json", installed / "manifest-link/plugin.json");
    test::file_write(installed / "manifest-link/init.luau", "return {}");
    // The byte C3 opens a two-byte sequence, but a quote follows it, so the text is not valid
    // UTF-8.
    test::file_write(installed / "not-utf8/plugin.json", "{\"id\": \"\xC3\"}");
    host::PluginRegistry plugins(temp / "resources", installed, nullptr);

    host::plugins_scan(plugins);

    const Json list = host::plugin_list_items(plugins);
    // Null stands for a plugin without an error. The limit is 512 * 1024 = 524288 bytes, and the
    // description of huge fills that alone, so the rest of its manifest takes the file over.
    const std::pair<const char*, Json> expected[] = {
        {"fifo", "could not read plugin.json: not a regular file"},
        {"folder", "could not read plugin.json: not a regular file"},
        {"huge", "could not read plugin.json: larger than 524288 bytes"},
        {"main-folder", "init is missing"},
        {"main-link", nullptr},
        {"manifest-link", nullptr},
        {"not-utf8", "could not read plugin.json: the file is not valid UTF-8"},
    };
    for (const auto& [id, error] : expected) {
        const Json* item = item_of(list, id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ((*item)["error"], error) << id;
        EXPECT_EQ((*item)["ok"], error.is_null()) << id;
    }
}

TEST(PluginScan, EveryScanRebuildsTheRegistryFromTheRootsAndTheSavedState) {
    test::TempFolder temp;
    const fs::path installed = temp / "plugins";
    plugin_write(installed / "clock", "clock", R"("defaultEnabled": false)");
    // The same id as the installed plugin but another slot, so the result tells which of the two
    // manifests was used.
    plugin_write(temp / "work/clock", "clock", R"("slot": "sidebar.foot")");
    host::PluginRegistry plugins(temp / "resources", installed, nullptr);
    // Without saved choices the state is an empty object and not null.
    EXPECT_EQ(host::plugin_state_json(plugins), Json::object());

    host::plugins_scan(plugins);
    {
        // The braces end the lock before the next scan, which rebuilds this same registry.
        std::lock_guard lock(plugins.registry_lock);
        auto& entry = plugins.registry.at("clock");
        EXPECT_FALSE(entry.enabled);
        // These fields are what a running plugin would leave in its entry. The next scan has to
        // drop them all.
        entry.loaded = true;
        entry.error = "failed to draw";
        entry.mount = core::PluginMount{.slot = "topbar"};
        entry.tile_trees["face"] = Json::object();
    }
    {
        std::lock_guard lock(plugins.saved_state_lock);
        // The saved choice is the opposite of the manifest's first default, and changing it takes
        // effect with the next scan.
        core::plugin_state_set(plugins.saved_state, "clock", "enabled", true);
    }
    host::plugin_roots_set(plugins, {temp / "work/clock"});

    host::plugins_scan(plugins);

    std::lock_guard lock(plugins.registry_lock);
    // There is one entry and not two: the linked folder takes the id clock from the installed one.
    ASSERT_EQ(plugins.registry.size(), 1u);
    const auto& entry = plugins.registry.at("clock");
    EXPECT_EQ(entry.origin, core::PluginOrigin::Linked);
    EXPECT_EQ(entry.folder, temp / "work/clock");
    EXPECT_TRUE(entry.enabled);
    EXPECT_FALSE(entry.loaded);
    EXPECT_FALSE(entry.error);
    EXPECT_FALSE(entry.mount);
    EXPECT_TRUE(entry.tile_trees.empty());
    // With the old mount gone, the slot comes from the linked manifest and no longer from the
    // topbar mount set above.
    EXPECT_EQ(core::plugin_slot_pick(entry), "sidebar.foot");
}

}  // namespace registry_test
}  // namespace

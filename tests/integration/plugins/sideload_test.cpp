// Reading plugins that are not installed yet, from real folders and from zips the tests build:
// the limits, the links and names that are refused before anything is read, the archive that lies
// about its sizes, and the choice of the plugin inside an archive.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/plugins/sideload.hpp"
#include "tests/integration/plugins/zip_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace corvanta::test;
namespace fs = std::filesystem;

namespace {
namespace sideload_test {

// Feeds folders and zips to the plugin reader and compares one line of text per case, either
// "loaded <id>: <files>" or the exact error message. Folder cases build a real tree in a
// TempFolder and go through plugin_source_load, while most zip cases build the archive in memory
// and go through zip_bytes_read. Nearly all start from the same valid manifest and main file, so a
// refusal can be put down to the one thing a case adds. Several cases keep changing one tree, so
// each broken item is removed before the next is tried.
constexpr std::string_view k_manifest = R"({"id": "clock", "name": "Clock", "version": "1.0.0", "main": "init.luau", "apiVersion": 1, "slot": "topbar"})";
// The manifest's "main" names init.luau, so this text is stored under that name wherever a load
// should succeed.
constexpr std::string_view k_main = "corvanta.render({ kind = \"label\", text = \"hi\" })\n";

void plugin_folder(const fs::path& folder) {
    file_write(folder / "plugin.json", k_manifest);
    file_write(folder / "init.luau", k_main);
}

// Folds success and failure into one string, so a single comparison covers both the outcome and
// the kept files. Names come out in the order `files` iterates, which is sorted: a zip written as
// plugin.json then init.luau still reads "init.luau plugin.json".
std::string loaded_or_error(const core::Result<core::LoadedPlugin>& loaded) {
    if (!loaded)
        return loaded.error();
    std::string names = "loaded " + loaded->id + ":";
    for (const auto& [path, bytes] : loaded->files)
        names += " " + path;
    return names;
}

std::string read_path(const fs::path& path) { return loaded_or_error(host::plugin_source_load(path.string())); }

// Without a path the reader must find the plugin in the archive itself; with one, the caller says
// which folder to take.
std::string read_zip(const std::vector<ZipItem>& items, const std::optional<std::string>& path = std::nullopt) {
    return loaded_or_error(host::zip_bytes_read(zip_build(items), path));
}

TEST(SideloadFolder, FortyFilesLoadAndTheFortyFirstIsRefused) {
    TempFolder temp;
    const fs::path folder = temp / "clock";
    plugin_folder(folder);
    // 38 parts plus plugin.json and init.luau make exactly 40, the largest count accepted. The
    // files under skipped folders would push it to 43, and their five levels of folders would also
    // break the nesting rule, so a load here shows those folders are not entered.
    for (int i = 0; i < 38; ++i)
        file_write(folder / "parts" / ("p" + std::to_string(i) + ".luau"), "return 1\n");
    // Folders passed over by name are neither counted nor read.
    for (const char* skipped : {".git", ".vscode", "node_modules"})
        file_write(folder / skipped / "x" / "y" / "z" / "w" / "deep.txt", "x");
    EXPECT_TRUE(read_path(folder).starts_with("loaded clock:")) << read_path(folder);
    file_write(folder / "one-more.txt", "x");
    EXPECT_EQ(read_path(folder), "that folder has more files in it than a plugin has");
}

TEST(SideloadFolder, EachRuleOfTheWalk) {
    TempFolder temp;
    const fs::path folder = temp / "clock";
    plugin_folder(folder);
    // Four folders down is the deepest level allowed.
    file_write(folder / "a" / "b" / "c" / "d" / "four-down.txt", "x");
    // Only a folder called .git is passed over; a plain file of that name is kept and listed.
    file_write(folder / ".git", "a file, not the folder");
    EXPECT_EQ(read_path(folder), "loaded clock: .git a/b/c/d/four-down.txt init.luau plugin.json");

    // The fifth level is refused even while empty, so depth is judged on folders and not on the
    // files in them. Being empty also lets the plain remove below delete it.
    fs::create_directories(folder / "a" / "b" / "c" / "d" / "e");
    EXPECT_EQ(read_path(folder), "that folder nests deeper than a plugin does");
    fs::remove(folder / "a" / "b" / "c" / "d" / "e");

    // 524288 is 512 * 1024, the largest size accepted; the file stays in place while one byte
    // more, in big.bin, is refused.
    file_write(folder / "exact.bin", std::string(524288, 'x'));
    EXPECT_TRUE(read_path(folder).starts_with("loaded clock:"));
    file_write(folder / "big.bin", std::string(524289, 'x'));
    EXPECT_EQ(read_path(folder), "big.bin is larger than a plugin file should be");
    fs::remove(folder / "big.bin");

    file_write(folder / "a" / "bad?.txt", "x");
    EXPECT_EQ(read_path(folder), "a/bad?.txt is not a name a plugin file can have");
    fs::remove(folder / "a" / "bad?.txt");

    // One link leads out of the plugin to a folder and the other to a file inside it, and both are
    // refused, so the target makes no difference. Removing a link leaves its target alone, which
    // keeps the tree usable for the next round.
    for (const auto& [name, target] : {std::pair{"outside", temp.path()}, std::pair{"to-main", folder / "init.luau"}}) {
        fs::create_symlink(target, folder / "a" / name);
        EXPECT_EQ(read_path(folder), std::string(name) + " is a shortcut, and a plugin cannot contain one");
        fs::remove(folder / "a" / name);
    }

    fs::remove(folder / "plugin.json");
    EXPECT_EQ(read_path(folder), "clock has no plugin.json in it");
    // A path ending in a slash has an empty filename in std::filesystem, yet the message must
    // still name the folder.
    EXPECT_EQ(read_path(folder.string() + "/"), "clock has no plugin.json in it");
}

TEST(SideloadFolder, WhatAPathNamesDecidesHowItIsRead) {
    TempFolder temp;
    plugin_folder(temp / "looks.zip");
    EXPECT_TRUE(read_path(temp / "looks.zip").starts_with("loaded clock:")) << "a folder named .zip is a folder";
    // A link at the path itself is the user's pick and is followed.
    fs::create_symlink(temp / "looks.zip", temp / "linked");
    EXPECT_TRUE(read_path(temp / "linked").starts_with("loaded clock:"));

    // The extension is matched without regard to case.
    file_write(temp / "UPPER.ZIP", zip_build({zip_item("plugin.json", std::string(k_manifest)), zip_item("init.luau", std::string(k_main))}));
    EXPECT_EQ(read_path(temp / "UPPER.ZIP"), "loaded clock: init.luau plugin.json");
    EXPECT_TRUE(read_path(temp / "missing.zip").starts_with("could not open that zip: No such file or directory"));
    file_write(temp / "empty.zip", "");
    EXPECT_EQ(read_path(temp / "empty.zip"), "that is not a readable zip");
    file_write(temp / "text.zip", "not a zip at all, just words");
    EXPECT_EQ(read_path(temp / "text.zip"), "that is not a readable zip");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // reader that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo((temp / "pipe.zip").c_str(), 0600), 0);
    EXPECT_EQ(read_path(temp / "pipe.zip"), "could not open that zip: not a regular file");

    EXPECT_EQ(read_path(temp / "looks.zip" / "plugin.json"),
              "pick the folder that plugin.json is in, rather than the file itself");
    // The folder does not exist, yet the advice is the same, so the last name in the path decides
    // it before a missing path is reported.
    EXPECT_EQ(read_path(temp / "nowhere" / "plugin.json"),
              "pick the folder that plugin.json is in, rather than the file itself");
    EXPECT_EQ(read_path(temp / "nowhere"), "a plugin is a folder or a .zip of one");
    // A bare ".zip" is a name with no extension to std::filesystem, so it is not taken for an
    // archive.
    EXPECT_EQ(read_path(temp / ".zip"), "a plugin is a folder or a .zip of one");
}

TEST(SideloadZip, NamesThatLeaveTheArchiveAreRefusedAndNothingIsWritten) {
    TempFolder temp;
    const fs::path before = fs::current_path();
    fs::create_directories(temp / "work" / "inner");
    // Working two folders down means "../evil.txt" and "x/../../evil.txt" would both land at
    // work/evil.txt, inside the tree searched afterwards.
    fs::current_path(temp / "work" / "inner");
    const std::vector<ZipItem> honest{zip_item("plugin.json", std::string(k_manifest)), zip_item("init.luau", std::string(k_main))};
    // What counts is whether the path ever climbs above its start: "x/../../evil.txt" goes to
    // depth 1, 0, then -1. Backslashes and drive letters are refused on every platform, not just
    // where they separate folders.
    for (const std::string name : {"../evil.txt", "x/../../evil.txt", "/tmp/evil.txt", "..\\evil.txt", "C:\\evil.txt"}) {
        auto items = honest;
        items.push_back(zip_item(name, "evil"));
        EXPECT_EQ(read_zip(items), "that zip contains a path that points outside itself") << name;
    }
    // The working directory belongs to the whole process, so it is put back for later tests.
    // EXPECT_EQ does not leave the test, so a mismatch in the loop still gets here.
    fs::current_path(before);
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
        EXPECT_NE(entry.path().filename(), "evil.txt") << entry.path();

    // Climbing back out of a folder named first stays inside, then fails the path rule.
    auto climbing = honest;
    climbing.push_back(zip_item("a/../b.txt", "x"));
    EXPECT_EQ(read_zip(climbing), "a/../b.txt is not a name a plugin file can have");

    auto linked = honest;
    linked.push_back({"icon.svg", "/etc/passwd", ZipItem::Kind::Link});
    EXPECT_EQ(read_zip(linked), "icon.svg is a shortcut, and a plugin cannot contain one");

    // A NUL in a name is seen in the archive's own bytes, from memory and from a file alike.
    auto with_nul_items = honest;
    // The X holds the place of the NUL: overwriting byte 1 after the build keeps the name's
    // length, so the rest of the archive stays in step. Read as a C string, the name would end
    // after "a" and look harmless.
    with_nul_items.push_back(zip_item("aXb.txt", "x"));
    std::string with_nul = zip_build(with_nul_items);
    zip_name_byte_set(with_nul, "aXb.txt", 1, '\0');
    EXPECT_EQ(loaded_or_error(host::zip_bytes_read(with_nul, std::nullopt)),
              "that zip contains a path that points outside itself");
    file_write(temp / "nul.zip", with_nul);
    EXPECT_EQ(read_path(temp / "nul.zip"), "that zip contains a path that points outside itself");
}

TEST(SideloadZip, SizesAreCheckedAsDeclaredAndAsRead) {
    std::string bomb = zip_build({zip_item("plugin.json", std::string(k_manifest)), zip_item("init.luau", std::string(k_main)),
                                  zip_item("data.bin", std::string(600 * 1024, 'z'))});
    // The entry really holds 614400 bytes but now claims 1024, so it passes a check of the
    // declared size and is caught only by counting what is unpacked.
    zip_declared_size_set(bomb, "data.bin", 1024);
    EXPECT_EQ(loaded_or_error(host::zip_bytes_read(bomb, std::nullopt)), "data.bin is larger than a plugin file should be");

    EXPECT_EQ(read_zip({zip_item("plugin.json", std::string(k_manifest)), zip_item("init.luau", std::string(k_main)),
                        zip_item("big.bin", std::string(524289, 'z'))}),
              "big.bin is larger than a plugin file should be");
    EXPECT_TRUE(read_zip({zip_item("plugin.json", std::string(k_manifest)), zip_item("init.luau", std::string(k_main)),
                          zip_item("exact.bin", std::string(524288, 'z'))})
                    .starts_with("loaded clock:"));

    std::vector<ZipItem> many{zip_item("plugin.json", std::string(k_manifest)), zip_item("init.luau", std::string(k_main))};
    // Two entries plus 38 make 40, the same limit as for folders, and empty files count towards
    // it.
    for (int i = 0; i < 38; ++i)
        many.push_back(zip_item("p" + std::to_string(i), ""));
    EXPECT_TRUE(read_zip(many).starts_with("loaded clock:"));
    many.push_back(zip_item("p38", ""));
    EXPECT_EQ(read_zip(many), "that zip holds more than a plugin does");
}

TEST(SideloadZip, ThePluginInsideTheArchive) {
    const std::string manifest(k_manifest);
    const std::string main(k_main);
    EXPECT_EQ(read_zip({zip_item("a/plugin.json", manifest), zip_item("a/init.luau", main),
                        zip_item("b/plugin.json", manifest), zip_item("b/init.luau", main)}),
              "that holds more than one plugin — name the one you want, or add them one at a time");
    // A plugin.json at the top settles the choice, and the second plugin under sub/ becomes
    // ordinary files of the first.
    EXPECT_EQ(read_zip({zip_item("plugin.json", manifest), zip_item("init.luau", main),
                        zip_item("sub/plugin.json", manifest), zip_item("sub/init.luau", main)}),
              "loaded clock: init.luau plugin.json sub/init.luau sub/plugin.json");
    // Three folders down is too deep to be found unasked, though the repository case below loads a
    // plugin at that depth when given its path.
    EXPECT_EQ(read_zip({zip_item("a/b/c/plugin.json", manifest)}), "that zip has no plugin.json in it");
    EXPECT_EQ(read_zip({{"only/", "", ZipItem::Kind::Folder}}), "that zip has no plugin.json in it");

    // A repository archive: one top folder; ".git" parts are passed over and ".vscode" is kept.
    const std::vector<ZipItem> repository{
        {"tools-1a2b/", "", ZipItem::Kind::Folder},
        zip_item("tools-1a2b/README.md", "# tools"),
        zip_item("tools-1a2b/widgets/clock/plugin.json", manifest),
        zip_item("tools-1a2b/widgets/clock/init.luau", main),
        zip_item("tools-1a2b/widgets/clock/.git", "x"),
        zip_item("tools-1a2b/widgets/clock/node_modules/x.js", "x"),
        zip_item("tools-1a2b/widgets/clock/.vscode/settings.json", "{}"),
        zip_item("tools-1a2b/widgets/clockwork/plugin.json", manifest),
    };
    // The path is taken from below the single top folder. "widgets/clockwork" begins with the same
    // letters, so the match has to end at a folder boundary or its manifest would appear in this
    // list.
    EXPECT_EQ(read_zip(repository, "widgets/clock"), "loaded clock: .vscode/settings.json init.luau plugin.json");
    EXPECT_EQ(read_zip(repository, "/widgets/clock/"), "loaded clock: .vscode/settings.json init.luau plugin.json");
    // The manifest must sit directly in the named folder; the ones further down do not count.
    EXPECT_EQ(read_zip(repository, "widgets"), "there is no plugin.json in widgets");
    EXPECT_EQ(read_zip({{"tools-1a2b/", "", ZipItem::Kind::Folder}}, "widgets"), "that download was empty");

    auto encrypted = repository;
    // The locked entry lies outside widgets/clock, yet it fails the whole read.
    encrypted.push_back({"tools-1a2b/elsewhere/secret.txt", "x", ZipItem::Kind::Encrypted});
    EXPECT_EQ(read_zip(encrypted, "widgets/clock"), "that zip could not be read");

    // The byte 0xFF cannot occur in UTF-8, so the manifest is turned down as text and not reported
    // as bad JSON.
    EXPECT_EQ(read_zip({zip_item("plugin.json", "\xFF\xFE{\x00}"), zip_item("init.luau", main)}), "plugin.json is not text");
    // "main" is looked up by its full path among the kept files, so a file with the same last name
    // in another folder does not satisfy it.
    EXPECT_EQ(read_zip({zip_item("plugin.json", manifest), zip_item("node_modules/init.luau", main)}),
              "plugin.json names init.luau, and there is no such file here");
}

}  // namespace sideload_test
}  // namespace

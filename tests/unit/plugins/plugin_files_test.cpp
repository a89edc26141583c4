// A plugin's files in memory: the path rule, the archive entry names and where the plugin lies in
// an archive, the last parsing step, and the digest that must see every file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugins/archive_rules.hpp"
#include "core/plugins/plugin_files.hpp"

using namespace corvanta;

namespace {
namespace plugin_files_test {

// Checks the rules a plugin's files pass on their way from an archive to a digest, with everything
// held in memory. Paths and entry names are tested first, then the choice of the plugin's folder
// among the names, then the raw archive directory, built byte by byte by a helper. The last tests
// start from one small set of plugin files, spoil or change a fresh copy, and run it through the
// parsing step, whose result the digest is taken from.
TEST(PluginPathRule, AcceptsAndRefusesByEachPart) {
    const struct {
        std::string path;
        bool ok;
    } cases[] = {
        {std::string(200, 'a'), true},
        {std::string(201, 'a'), false},
        {"dir/" + std::string(196, 'b'), true},
        {"", false},
        {"/init.luau", false},
        {"\\init.luau", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a/../b", false},
        {"a./b", false},
        {"a /b", false},
        {"c:x", false},
        {"a/b:c", false},
        {"a<b", false},
        {"a|b", false},
        {"a\"b", false},
        {"a?", false},
        {" leading/space", true},
        {"Assets/Icon.PNG", true},
        {".git", true},
        {"a\\b", true},  // the readers turn backslashes into "/" first
    };
    for (const auto& [path, ok] : cases)
        EXPECT_EQ(core::plugin_path_ok(path), ok) << path;
}

TEST(ZipEntryNames, OnlyNamesThatStayInsideTheArchivePass) {
    const struct {
        std::string name;
        bool escapes;
    } cases[] = {
        {"../evil.txt", true},
        {"a/../../evil.txt", true},
        {"a\\..\\..\\evil.txt", true},
        {"/etc/passwd", true},
        {"\\\\server\\share\\x", true},
        {"\\\\?\\C:\\x", true},
        {"C:\\x", true},
        {"C:x", true},
        {std::string("a\0b", 3), true},
        {"a/../b", false},
        {"./a/./b", false},
        {"a//b", false},
        {"tools-main/plugin.json", false},
    };
    for (const auto& [name, escapes] : cases)
        EXPECT_EQ(core::zip_entry_escapes(name), escapes) << name;
    EXPECT_EQ(core::zip_listing_name("a\\b\\c"), "a/b/c");
    EXPECT_TRUE(core::zip_entry_is_folder("a\\"));
    // A skipped folder is matched as a whole path part at any depth, so ".git" below "x" is
    // skipped, but "a.git" and ".vscode" are not.
    EXPECT_TRUE(core::archive_path_skipped("x/.git/config"));
    EXPECT_TRUE(core::archive_path_skipped("node_modules"));
    EXPECT_FALSE(core::archive_path_skipped(".vscode/settings.json"));
    EXPECT_FALSE(core::archive_path_skipped("a.git/b"));
}

TEST(ZipPluginPick, TheShallowestSinglePluginIsChosen) {
    using Names = std::vector<std::string>;
    const struct {
        Names names;
        std::string folder;  // or the refusal
    } cases[] = {
        {{"plugin.json", "sub/plugin.json"}, ""},
        {{"repo-main/README.md", "repo-main/plugin.json"}, "repo-main"},
        {{"repo-main/clock/plugin.json", "repo-main/clock/init.luau"}, "repo-main/clock"},
        {{"a/plugin.json", "b/plugin.json"}, "that holds more than one plugin — name the one you want, or add them one at a time"},
        {{"a/b/c/plugin.json"}, "that zip has no plugin.json in it"},
        {{}, "that zip has no plugin.json in it"},
        {{"myplugin.json"}, "that zip has no plugin.json in it"},
    };
    for (const auto& [names, folder] : cases) {
        const auto picked = core::zip_plugin_pick(names);
        // The folder and the refusal share one column, so a refusal that comes where a folder was
        // expected fails with its own text in the message.
        EXPECT_EQ(picked ? *picked : picked.error(), folder) << testing::PrintToString(names);
    }
}

TEST(ZipNamedFolder, TheNamedPathIsTakenBelowTheTopFolder) {
    // The top folder of a downloaded archive carries a name the user never typed, so the wanted
    // path is looked up below it, and slashes around that path do not matter.
    const std::vector<std::string> names{"tools-abc/README.md", "tools-abc/widgets/clock/plugin.json"};
    EXPECT_EQ(*core::zip_named_folder(names, "widgets/clock"), "tools-abc/widgets/clock");
    EXPECT_EQ(*core::zip_named_folder(names, "/widgets/clock/"), "tools-abc/widgets/clock");
    EXPECT_EQ(core::zip_named_folder(names, "widgets").error(), "there is no plugin.json in widgets");
    EXPECT_EQ(core::zip_named_folder({}, "widgets").error(), "that download was empty");

    EXPECT_EQ(*core::zip_relative_path("tools-abc/widgets/clock/init.luau", "tools-abc/widgets/clock"), "init.luau");
    // "clockwork" begins with "clock" but is another folder, so a bare prefix comparison would
    // wrongly take its files in.
    EXPECT_FALSE(core::zip_relative_path("tools-abc/widgets/clockwork/init.luau", "tools-abc/widgets/clock"));
    EXPECT_EQ(*core::zip_relative_path("x/y", ""), "x/y");
}

// One central directory header with the given name, and the end record after it.
std::string directory_with(std::string_view name) {
    std::string header("PK\x01\x02", 4);
    header += std::string(24, '\0');
    // The name's length sits at byte 28 of the 46-byte fixed header. Only its low byte is written,
    // and the zeros that follow fill the rest.
    header += static_cast<char>(name.size());
    header += std::string(17, '\0');
    header += name;
    std::string end("PK\x05\x06", 4);
    end += std::string(8, '\0');
    // The size is written as one byte, so the header with its name must stay below 256 bytes,
    // which leaves 209 for the name. The two zero runs after it complete the size, the offset and
    // the comment length, 22 bytes for the whole end record.
    end += static_cast<char>(header.size());
    end += std::string(3, '\0');
    end += std::string(6, '\0');  // the directory at offset 0, no comment
    return header + end;
}

TEST(ZipDirectory, TheEndRecordLeadsToTheNamesTheirOwnBytes) {
    // The length is given outright because a string made from the bare literal would stop at the
    // NUL this test is about.
    const std::string archive = directory_with(std::string("a\0b.txt", 7));
    const auto span = core::zip_directory_span(archive, archive.size());
    ASSERT_TRUE(span);
    EXPECT_EQ(span->offset, 0u);
    // 46 fixed bytes and the 7 of the name.
    EXPECT_EQ(span->size, 53u);
    EXPECT_TRUE(core::zip_directory_names_hold_nul(std::string_view(archive).substr(0, span->size)));
    EXPECT_FALSE(core::zip_directory_names_hold_nul(directory_with("a b.txt")));
    // The first 40 bytes lie wholly inside the header, so the end record is cut off. The next
    // check keeps the record but claims a file of 10 bytes, too short for a directory of 53.
    EXPECT_FALSE(core::zip_directory_span(archive.substr(0, 40), 40)) << "no end record";
    EXPECT_FALSE(core::zip_directory_span(archive, 10)) << "a directory past the end";
}

core::PluginFiles clock_files() {
    return {{"plugin.json", R"({"id": "clock", "name": "Clock", "version": "1.0.0", "main": "init.luau", "apiVersion": 1, "slot": "topbar"})"},
            {"init.luau", "corvanta.render({ kind = \"label\", text = \"hi\" })\n"},
            {"icons/tick.svg", "<svg/>"}};
}

TEST(PluginJsonParse, EachRefusalInItsOrder) {
    auto files = clock_files();
    files.erase("plugin.json");
    EXPECT_EQ(core::plugin_json_parse(files).error(), "there is no plugin.json in that");

    files = clock_files();
    files["plugin.json"] = "\xFF\xFE{\0}";
    EXPECT_EQ(core::plugin_json_parse(files).error(), "plugin.json is not text");

    // The other files are still whole from the reset above, so the broken JSON is the only thing
    // left to refuse.
    files["plugin.json"] = "{";
    // Only the start is compared, since the rest of the sentence is the detail of what went wrong
    // in the JSON.
    EXPECT_TRUE(core::plugin_json_parse(files).error().starts_with("plugin.json is not valid JSON: "));

    files = clock_files();
    files.erase("init.luau");
    EXPECT_EQ(core::plugin_json_parse(files).error(), "plugin.json names init.luau, and there is no such file here");

    const auto loaded = core::plugin_json_parse(clock_files());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->id, "clock");
    EXPECT_EQ(loaded->files.size(), 3u);
    // The manifest keeps its keys in the order of the file, and "id" is written first there.
    EXPECT_EQ(loaded->manifest.begin().key(), "id");
}

TEST(PluginDigest, LayoutAloneLeavesItAndEveryOtherChangeMovesIt) {
    const auto digest_of = [](const core::PluginFiles& files) {
        auto loaded = core::plugin_json_parse(files);
        EXPECT_TRUE(loaded) << loaded.error();
        return loaded ? core::plugin_digest(*loaded) : std::string();
    };
    const std::string original = digest_of(clock_files());
    EXPECT_EQ(original.size(), 64u);
    EXPECT_EQ(original.find_first_not_of("0123456789abcdef"), std::string::npos);

    auto spaced = clock_files();
    // Only the white space between the JSON parts differs, so equal digests show that the manifest
    // counts by its content and not by its raw bytes.
    spaced["plugin.json"] =
        "{\r\n  \"id\" : \"clock\",\n\t\"name\": \"Clock\", \"version\": \"1.0.0\", \"main\": \"init.luau\", \"apiVersion\": 1, \"slot\": \"topbar\"\n}\n";
    EXPECT_EQ(digest_of(spaced), original);

    // The last change moves the "c" that begins init.luau to the end of icons/tick.svg. Joined in
    // name order the two files give the same bytes as before, so the digest must also mark where
    // each file ends. The added file is empty, so its name alone has to move the digest.
    const struct {
        const char* what;
        void (*change)(core::PluginFiles&);
    } changes[] = {
        {"a manifest value", [](core::PluginFiles& f) { f["plugin.json"].replace(f["plugin.json"].find("Clock"), 5, "Clack"); }},
        {"the main file", [](core::PluginFiles& f) { f["init.luau"] += "-- more\n"; }},
        {"another file", [](core::PluginFiles& f) { f["icons/tick.svg"] = "<svg />"; }},
        {"a renamed file", [](core::PluginFiles& f) { f["icons/tock.svg"] = f["icons/tick.svg"]; f.erase("icons/tick.svg"); }},
        {"an added file", [](core::PluginFiles& f) { f["extra.luau"] = ""; }},
        {"bytes moved between files", [](core::PluginFiles& f) { f["icons/tick.svg"] = "<svg/>c"; f["init.luau"].erase(0, 1); }},
    };
    for (const auto& [what, change] : changes) {
        auto files = clock_files();
        change(files);
        EXPECT_NE(digest_of(files), original) << what;
    }
}

}  // namespace plugin_files_test
}  // namespace

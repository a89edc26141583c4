// The new-plugin skeleton and the linked-folder list: the templates byte for byte, the id a folder
// name gives, and when two linked paths are the same folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugins/manifest.hpp"
#include "core/plugins/plugin_links.hpp"
#include "core/plugins/plugin_skeleton.hpp"

using namespace corvanta;

namespace {
namespace plugin_skeleton_test {

// Checks the text a new plugin is started from and the list of linked folders. The helper cuts a
// template into lines and insists on CR LF at the end of each, and both template tests go through
// it. The templates are filled with an id and a display name before their content is judged, and
// the manifest is then read back by the real manifest parser. The link tests work on plain lists
// of paths and need no disk.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        EXPECT_NE(end, std::string_view::npos) << "every line ends in CR LF";
        // Without this the loop would go on with npos + 2, which wraps round to 1, and would
        // record the same tail again and again, one byte shorter each time.
        if (end == std::string_view::npos)
            break;
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

TEST(PluginSkeleton, TheManifestTemplateIsExactAndAccepted) {
    const std::string_view manifest = core::skeleton_manifest_template();
    EXPECT_EQ(manifest.size(), 237u);
    const auto lines = lines_of(manifest);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "{");
    EXPECT_EQ(lines[1], "  \"id\": \"@@ID@@\",");
    EXPECT_EQ(lines[10], "  \"settings\": []");
    EXPECT_EQ(lines.back(), "}");
    // The first line feed must directly follow the first carriage return, so no bare line feed
    // comes before it.
    EXPECT_EQ(manifest.find('\n'), manifest.find("\r\n") + 1);

    // The placeholders have to be filled first, because the parser gets the folder's id as well
    // and "@@ID@@" is not a plugin id.
    const std::string filled = core::skeleton_fill(manifest, "my-clock", "My clock");
    const auto parsed = core::plugin_manifest_parse(filled, "my-clock");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->at("name"), "My clock");
    // The dump fixes the order of the keys as well as their values, which the checks on single
    // lines above do not cover.
    EXPECT_EQ(parsed->dump(), R"({"id":"my-clock","name":"My clock","version":"0.1.0","description":"A new plugin.",)"
                              R"("main":"init.luau","apiVersion":1,"slot":"topbar","category":"general",)"
                              R"("permissions":{},"settings":[]})");
}

TEST(PluginSkeleton, TheCodeTemplateNamesThePluginAndKeepsToTheSharedSubset) {
    const std::string code = core::skeleton_fill(core::skeleton_code_template(), "my-clock", "My clock");
    const auto lines = lines_of(code);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], "--!nocheck");
    EXPECT_EQ(lines[1], "-- My clock — a new Corvanta plugin.");
    EXPECT_NE(code.find("corvanta.log(\"my-clock is still here\")"), std::string::npos);
    EXPECT_NE(code.find("corvanta.log(\"my-clock stopped\")"), std::string::npos);
    EXPECT_NE(code.find("text = \"0 clicks\""), std::string::npos);
    EXPECT_NE(code.find("plugin-runtime/corvanta.d.luau"), std::string::npos);
    // A placeholder the fill step missed would still show its "@@" here.
    EXPECT_EQ(code.find("@@"), std::string::npos);
    EXPECT_EQ(code.find('`' + std::string("{")), std::string::npos) << "no interpolated string";
    EXPECT_EQ(code.find("+="), std::string::npos);
    for (const auto& line : lines)
        EXPECT_FALSE(line.starts_with(" ")) << "indented with tabs: " << line;
    EXPECT_NE(code.find("\n\tkind = \"row\""), std::string::npos);
    EXPECT_NE(code.find("\n\t\t{ kind = \"label\""), std::string::npos);
}

TEST(PluginSkeleton, TheFolderNameMustBeAPluginId) {
    const std::string message_tail =
        " is not a plugin id — use lower-case letters, digits and hyphens, and name the folder what the plugin "
        "should be called";
    for (const std::string& name : std::vector<std::string>{"My Clock", "9lives", "-x", "clock_2", std::string(65, 'a'), ""})
        EXPECT_EQ(core::skeleton_id_check(name).error(), "\"" + name + "\"" + message_tail) << name;
    // 64 letters is the longest id, as the refused 65 above shows. A digit or a closing hyphen is
    // fine after the first letter, but neither may come first.
    for (const std::string& name : std::vector<std::string>{"my-clock", "a", "x9-", std::string(64, 'a')})
        EXPECT_EQ(*core::skeleton_id_check(name), name);
    EXPECT_EQ(core::skeleton_display_name("my-clock"), "My clock");
    // Each hyphen becomes one space, so two in a row give two, and only the first letter is
    // raised.
    EXPECT_EQ(core::skeleton_display_name("a--b"), "A  b");
}

TEST(PluginLinks, PathsCompareByComponentsWithLetterCase) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"/home/me/clock", "/home/me/clock/", true},
        {"/home/me/clock", "/home//me/./clock", true},
        {"C:\\work\\clock", "C:/work/clock", true},
        {"/home/me/clock", "/home/me/Clock", false},
        {"/home/me/clock", "home/me/clock", false},
        {"/home/me/clock", "/home/me/clock/..", false},
    };
    for (const auto& [a, b, equal] : cases)
        EXPECT_EQ(core::link_path_equal(a, b), equal) << a << " vs " << b;

    // "/a/" is the same folder as "/a", so nothing is added and the first spelling stays.
    auto links = core::plugin_links_add({"/a", "/b"}, "/a/");
    EXPECT_EQ(links, (std::vector<std::string>{"/a", "/b"}));
    links = core::plugin_links_add(links, "/c");
    std::vector<std::string> removed;
    // Both spellings of the folder go in one call, and the removed list gives them as they were
    // stored, in list order, not as the caller wrote the path.
    EXPECT_EQ(core::plugin_links_remove({"/a", "/b/", "/c", "/b"}, "/b", &removed), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_EQ(removed, (std::vector<std::string>{"/b/", "/b"}));
    // 0xFF cannot occur in UTF-8, so it is written as the replacement character, where a strict
    // dump would throw.
    EXPECT_EQ(core::plugin_links_json({"/a", "/bad\xFF"}).dump(), "[\"/a\",\"/bad\xEF\xBF\xBD\"]");
}

}  // namespace plugin_skeleton_test
}  // namespace

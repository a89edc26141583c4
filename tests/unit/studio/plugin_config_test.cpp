// The Studio plugin's text: the placeholders filled, the stamp, and the readers that tell an
// installed copy's key, ports and build.
#include <gtest/gtest.h>

#include "core/studio/plugin_config.hpp"

using namespace corvanta::core;

namespace {
namespace plugin_config_test {

// These tests take the plugin text both ways: plugin_build_stamp and plugin_text_fill turn a
// template into an installable text, and plugin_config_value and plugin_config_ports read the
// build, token and ports back out. studio_plugin_status compares an installed text with the wanted
// configuration and stamp. The stamp is computed from the unfilled template, so it must exist
// before the fill. The build placeholder occurs twice here, so replacing just the first one would
// fail.
const std::string k_template =
    "<roblox version=\"4\">\r\n-- @@BUILD@@ again\r\nreturn {\r\n\tbuild = \"@@BUILD@@\",\r\n"
    "\ttoken = \"@@TOKEN@@\",\r\n\tports = { @@PORTS@@ },\r\n}\r\n";

// The token is one repeated letter, which lets a test find it in a filled text and alter a single
// character.
StudioPluginConfig config_of(std::string token = std::string(48, 'a')) {
    return StudioPluginConfig{std::move(token), {34990, 34991, 34992, 34993, 34994}, "0.7.4"};
}

TEST(StudioPluginText, FillReplacesEveryPlaceholderAndNothingElse) {
    const std::string stamp = plugin_build_stamp("0.7.4", k_template);
    ASSERT_EQ(stamp.size(), std::string("0.7.4+").size() + 8);
    EXPECT_EQ(stamp.rfind("0.7.4+", 0), 0u);
    // The search starts at 6, just past "0.7.4+", so it covers only the eight digits after the
    // plus sign.
    EXPECT_EQ(stamp.find_first_not_of("0123456789abcdef", 6), std::string::npos);
    // One extra blank in the template gives another stamp, so a template edit shows even when the
    // version stays the same.
    EXPECT_NE(stamp, plugin_build_stamp("0.7.4", k_template + " "));

    const std::string filled = plugin_text_fill(k_template, config_of(), stamp);
    EXPECT_EQ(filled, "<roblox version=\"4\">\r\n-- " + stamp + " again\r\nreturn {\r\n\tbuild = \"" + stamp +
                          "\",\r\n\ttoken = \"" + std::string(48, 'a') +
                          "\",\r\n\tports = { 34990, 34991, 34992, 34993, 34994 },\r\n}\r\n");
    EXPECT_EQ(plugin_config_value(filled, "build"), stamp);
    EXPECT_EQ(plugin_config_value(filled, "token"), std::string(48, 'a'));
    EXPECT_EQ(plugin_config_ports(filled), config_of().ports);
}

TEST(StudioPluginText, ReadersTakeTheFirstOccurrenceThatFits) {
    struct Case {
        const char* text;
        std::optional<std::string> build;
        std::vector<std::uint16_t> ports;
    };
    // The "build" in "rebuild()" is passed over because no equals sign follows it, and a no-break
    // space before the sign is accepted. In a port list unreadable pieces are skipped, so "34990,
    // x, +34991" gives two ports. A list that yields none, like "{ none }", sends the reader on to
    // the next, where 65536 and -1 fall outside the port range.
    const Case cases[] = {
        {"build = \"1+ab\"", "1+ab", {}},
        {"rebuild() build\u00a0=\t\"x\"", "x", {}},
        {"build = 'single' build = \"double\"", "double", {}},
        {"build = \"never closed", std::nullopt, {}},
        {"no key here", std::nullopt, {}},
        {"ports = { 34990, x, +34991 }", std::nullopt, {34990, 34991}},
        {"ports = { none } ports = {1,65535,65536,-1}", std::nullopt, {1, 65535}},
        {"ports = { 34990", std::nullopt, {}},
        {"ports = {}", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin_config_value(c.text, "build"), c.build) << c.text;
        EXPECT_EQ(plugin_config_ports(c.text), c.ports) << c.text;
    }
}

TEST(StudioPluginStatus, CurrentOnlyWhenStampTokenAndPortsAllMatch) {
    const StudioPluginConfig config = config_of();
    const std::string stamp = plugin_build_stamp(config.build, k_template);
    const PluginPlace place{"/p", "/p/Corvanta.rbxmx", true};
    // Only the file's text varies between calls; the place, the configuration and the expected
    // stamp stay fixed.
    const auto status_of = [&](const std::string& text) {
        return studio_plugin_status(place, PluginFileFound{PluginFileFound::Kind::Read, text, {}}, config, stamp);
    };
    const std::string good = plugin_text_fill(k_template, config, stamp);
    const Json current = status_of(good);
    EXPECT_EQ(current.dump(), R"({"supported":true,"dir":"/p","file":"/p/Corvanta.rbxmx","build":")" + stamp +
                                  R"(","name":"Corvanta","dirExists":true,"installed":true,"installedBuild":")" +
                                  stamp + R"(","current":true})");

    std::string other_token = good;
    // The altered token keeps its length of 48, so only a comparison of content can tell it apart.
    other_token[other_token.find(std::string(48, 'a'))] = 'b';
    StudioPluginConfig fewer_ports = config;
    fewer_ports.ports.pop_back();
    const std::string fewer = plugin_text_fill(k_template, fewer_ports, stamp);
    // Token and ports match here, leaving the stamp as the only difference.
    const std::string older = plugin_text_fill(k_template, config, "0.7.3+00000000");
    for (const std::string& text : {other_token, fewer, older}) {
        EXPECT_TRUE(status_of(text)["installed"]);
        EXPECT_FALSE(status_of(text)["current"]);
    }
    EXPECT_EQ(status_of(older)["installedBuild"], "0.7.3+00000000");
    const Json no_build = status_of("ports = { 34990 }");
    // A readable file without a build reports an empty text, while a missing file reports null.
    EXPECT_EQ(no_build["installedBuild"], "");
    EXPECT_FALSE(no_build["current"]);
}

TEST(StudioPluginStatus, TailsForAMissingUnreadableOrUnknownFile) {
    const StudioPluginConfig config = config_of();
    const PluginPlace place{"/p", "/p/Corvanta.rbxmx", false};
    const Json missing = studio_plugin_status(place, {PluginFileFound::Kind::Missing, {}, {}}, config, "s");
    EXPECT_EQ(missing.dump(), R"({"supported":true,"dir":"/p","file":"/p/Corvanta.rbxmx","build":"s",)"
                              R"("name":"Corvanta","dirExists":false,"installed":false,"current":false,"installedBuild":null})");
    const Json unreadable =
        studio_plugin_status(place, {PluginFileFound::Kind::Unreadable, {}, "Is a directory"}, config, "s");
    EXPECT_EQ(unreadable["error"], "could not read /p/Corvanta.rbxmx: Is a directory");
    EXPECT_FALSE(unreadable["installed"]);
    // After a failed read the key is left out altogether, since nothing is known about the
    // installed build.
    EXPECT_FALSE(unreadable.contains("installedBuild"));
    // A default place has no paths and stands for an unsupported platform, so dir and file become
    // null and an error is given.
    const Json unknown = studio_plugin_status({}, {}, config, "s");
    EXPECT_EQ(unknown.dump(), R"({"supported":false,"dir":null,"file":null,"build":"s","name":"Corvanta",)"
                              R"("dirExists":false,"installed":false,"current":false,)"
                              R"("error":"Roblox Studio does not run on this platform."})");
}

}  // namespace plugin_config_test
}  // namespace

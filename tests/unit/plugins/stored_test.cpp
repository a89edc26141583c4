// Reading back what the plugins keep, and the linked plugin folders of the settings.
#include <gtest/gtest.h>

#include "core/plugins/stored.hpp"

using namespace corvanta;
using core::Json;

// Feeds stored text and a settings value to the readers and checks what survives. Unusable input
// gives an empty result instead of an error, so a caller cannot tell broken text from text that
// holds nothing.
TEST(PluginValues, OnlyObjectMembersOfAnObjectAreKept) {
    struct Case {
        const char* text;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {R"({"notes": {"count": 2}, "clock": 5})", {"notes"}},
        {R"({"a": {}, "b": [], "c": null, "d": "x", "e": {"deep": {"x": 1}}})", {"a", "e"}},
        {R"([{"notes": {}}])", {}},
        {R"("notes")", {}},
        {R"({"notes": {)", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        auto values = core::plugin_values_read(c.text);
        std::vector<std::string> ids;
        for (const auto& [id, value] : values)
            ids.push_back(id);
        EXPECT_EQ(ids, c.ids) << c.text;
    }
    EXPECT_EQ(core::plugin_values_read(R"({"notes": {"count": 2}})").at("notes"), Json({{"count", 2}}));
}

TEST(PluginValues, TooDeepATextGivesNothing) {
    // The brackets balance, so this is well-formed JSON and only its depth of 300 arrays can be
    // the reason for refusing it.
    std::string deep = R"({"notes": )" + std::string(300, '[') + std::string(300, ']') + "}";
    EXPECT_TRUE(core::plugin_values_read(deep).empty());
}

TEST(PluginLinks, StringElementsInOrder) {
    const Json mixed = Json::parse(R"(["/b", 3, "/a", null, {"x": 1}, ""])");
    // The number, null and object drop out without disturbing the order; the empty string is still
    // a string and stays.
    EXPECT_EQ(core::plugin_links_from_setting(&mixed), (std::vector<std::string>{"/b", "/a", ""}));
    const Json object = Json::parse(R"({"0": "/a"})");
    EXPECT_TRUE(core::plugin_links_from_setting(&object).empty());
    EXPECT_TRUE(core::plugin_links_from_setting(nullptr).empty());
}

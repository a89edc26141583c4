// The entries of the plugin stores: their order, removal, the call arguments and the OAuth keys.
#include <gtest/gtest.h>

#include "core/plugins/stored.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace plugin_entries_test {

// Checks how a plugin's saved entries behave when they are put, removed, read back, written out
// and parsed. The helper plays a list of puts on one plugin, "p", and returns the names left, so
// the removal test can compare order alone. The other store tests look at the result through
// single reads, the JSON form or the map itself. Putting null is the removal, and the steps share
// one store, so an early removal decides where later entries stand.
std::vector<std::string> names_after(const std::vector<std::pair<std::string, Json>>& steps) {
    core::PluginValues values;
    for (const auto& [key, value] : steps)
        core::plugin_entry_put(values, "p", key, value);
    return core::plugin_entry_names(values, "p");
}


TEST(PluginEntries, RemovalMovesTheLastEntryIntoThePlace) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Json>> steps;
        Names names;
    };
    // With a, b, c, d in place, putting null under b moves d from the end to second place and
    // gives a, d, c; closing the gap would give a, c, d. Replacing a value keeps its place, while
    // a name removed and put again starts at the end.
    const Case cases[] = {
        {"first removed", {{"a", 1}, {"b", 2}, {"c", 3}, {"a", nullptr}}, {"c", "b"}},
        {"middle removed", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"b", nullptr}}, {"a", "d", "c"}},
        {"last removed", {{"a", 1}, {"b", 2}, {"c", 3}, {"c", nullptr}}, {"a", "b"}},
        {"only removed", {{"a", 1}, {"a", nullptr}}, {}},
        {"absent removed", {{"a", 1}, {"z", nullptr}}, {"a"}},
        {"replaced keeps place", {{"a", 1}, {"b", 2}, {"c", 3}, {"a", nullptr}, {"b", "again"}}, {"c", "b"}},
        {"added again goes last", {{"a", 1}, {"b", 2}, {"a", nullptr}, {"a", 3}}, {"b", "a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names_after(c.steps), c.names) << c.what;
}

TEST(PluginEntries, ValuesSurviveTheMovesAndReadsOfNothingAreNull) {
    core::PluginValues values;
    for (const char* name : {"a", "b", "c", "d"})
        core::plugin_entry_put(values, "p", name, Json{{"was", name}});
    // Each value holds the name it was put under, so a value that parted from its key when d moves
    // into b's place would show.
    core::plugin_entry_put(values, "p", "b", nullptr);
    EXPECT_EQ(core::plugin_values_json(values)["p"],
              Json::parse(R"({"a": {"was": "a"}, "d": {"was": "d"}, "c": {"was": "c"}})"));
    EXPECT_EQ(core::plugin_entry_get(values, "p", "b"), nullptr);
    EXPECT_EQ(core::plugin_entry_get(values, "other", "a"), nullptr);
    EXPECT_TRUE(core::plugin_entry_names(values, "other").empty());

    // Removing from a plugin that has nothing still leaves it an (empty) object, as it is saved.
    core::plugin_entry_put(values, "q", "x", nullptr);
    EXPECT_EQ(core::plugin_values_json(values)["q"], Json::object());
}

TEST(PluginEntries, TheWholeMapIsInTheByteOrderOfItsKeys) {
    core::PluginValues values;
    // The ids go in out of order. "a10" must come before "a2" because the byte "1" is less than
    // "2", "B" before the lower-case letters, and the id that starts with 0xC3 after all the ASCII
    // ones.
    for (const char* id : {"a2", "\xc3\xa9t\xc3\xa9", "a10", "B", "oauth:a2"})
        core::plugin_entry_put(values, id, "k", 1);
    const Json whole = core::plugin_values_json(values);
    std::vector<std::string> order;
    for (const auto& [id, entries] : whole.items())
        order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a10", "a2", "oauth:a2", "\xc3\xa9t\xc3\xa9"}));
}

TEST(PluginEntries, KeyAndValueArgumentsAreReadLeniently) {
    struct Case {
        Json payload;
        std::string key;
        Json value;
    };
    // A key that is not a string reads as empty and a missing value as null, so a payload that is
    // not an object gives both and no error.
    const Case cases[] = {
        {{{"key", "k"}, {"value", {1, 2}}}, "k", {1, 2}},
        {{{"key", 3}, {"value", false}}, "", false},
        {{{"value", "v"}}, "", "v"},
        {{{"key", "k"}}, "k", nullptr},
        {Json::array({"key", "k"}), "", nullptr},
        {"key", "", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::stored_key_arg(c.payload), c.key) << c.payload;
        EXPECT_EQ(core::stored_value_arg(c.payload), c.value) << c.payload;
    }
}

TEST(PluginEntries, OAuthSessionsLiveBesideThePluginsOwnSecrets) {
    core::PluginValues secrets;
    core::plugin_entry_put(secrets, "mail", "tokens", "the plugin's own");
    core::oauth_tokens_put(secrets, "mail", {{"accessToken", "at"}});
    EXPECT_EQ(core::oauth_tokens_get(secrets, "mail"), Json({{"accessToken", "at"}}));
    EXPECT_EQ(core::plugin_entry_get(secrets, "mail", "tokens"), "the plugin's own");
    EXPECT_EQ(core::plugin_values_json(secrets).dump(),
              R"({"mail":{"tokens":"the plugin's own"},"oauth:mail":{"tokens":{"accessToken":"at"}}})");

    // Putting null here takes the whole "oauth:mail" record out of the map, unlike a plain
    // removal, which leaves an empty object behind.
    core::oauth_tokens_put(secrets, "mail", nullptr);
    EXPECT_EQ(core::oauth_tokens_get(secrets, "mail"), nullptr);
    EXPECT_EQ(secrets.count("oauth:mail"), 0u);
    EXPECT_EQ(core::oauth_tokens_get(secrets, "never"), nullptr);
}

TEST(PluginEntries, AFileParsesOnlyAsAnObject) {
    EXPECT_FALSE(core::plugin_values_parse("[]"));
    EXPECT_FALSE(core::plugin_values_parse("{\"a\": "));
    EXPECT_FALSE(core::plugin_values_parse(""));
    // A value as deep as the host takes is still read back with the two objects around it.
    const std::string deep(255, '[');
    // The text nests 255 arrays inside two objects, 257 levels in all, so a depth limit counted
    // for the value alone would refuse it.
    const auto kept = core::plugin_values_parse(R"({"p": {"k": )" + deep + std::string(255, ']') + "}}");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->count("p"), 1u);
}

}  // namespace plugin_entries_test
}  // namespace

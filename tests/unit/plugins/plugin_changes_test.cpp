// The rules behind changing a plugin's choices: merging setting values, the placement refusal,
// and keeping password values out of the settings while the load still carries them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/plugins/load_command.hpp"
#include "core/plugins/plugin_changes.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace plugin_changes_test {

// Takes extra manifest members as raw JSON text. The comma is added only when there are some,
// because a trailing comma would make the parse throw.
core::PluginEntry entry_with(const std::string& manifest_members) {
    const Json manifest = Json::parse(R"({"id": "mail", "name": "Mail", "version": "1", "main": "init.luau",
                                          "apiVersion": 1, "slot": "topbar")" +
                                      (manifest_members.empty() ? "" : ", " + manifest_members) + "}");
    return core::plugin_entry_make("mail", "/plugins/mail", core::PluginOrigin::Installed, manifest, Json::object());
}

TEST(PluginSettingsMerge, NewValuesReplaceInPlaceAndOthersStay) {
    struct Case {
        const char* saved;
        const char* given;
        const char* merged;
    };
    // A key that is already saved keeps its position and a new one goes to the end, so in the
    // third case b stays before a although the argument lists a last. A given null is stored as a
    // value and does not delete the key.
    const Case cases[] = {
        {R"({"a": 0, "b": 2})", R"({"a": 1})", R"({"a": 1, "b": 2})"},
        {R"({"a": 1, "b": 2})", R"({"c": null})", R"({"a": 1, "b": 2, "c": null})"},
        {R"({"b": 2, "a": 0})", R"({"c": 3, "a": 1})", R"({"b": 2, "a": 1, "c": 3})"},
        // An argument that is not an object changes no value; a saved value that is not an object
        // is replaced by one all the same.
        {R"({"a": 0})", "null", R"({"a": 0})"},
        {R"({"a": 0})", "[1, 2]", R"({"a": 0})"},
        {"7", "5", "{}"},
        {R"("text")", R"({"a": 1})", R"({"a": 1})"},
        {"null", "{}", "{}"},
    };
    for (const auto& [saved, given, merged] : cases) {
        // Both sides go through dump(), so the spacing in the table's literals makes no
        // difference.
        const Json result = core::plugin_settings_merge(Json::parse(saved), Json::parse(given));
        // dump() compares the key order too.
        EXPECT_EQ(result.dump(), Json::parse(merged).dump()) << saved << " + " << given;
    }
}

TEST(PlacementRefusal, NamesTheOfferedSlotsInManifestOrder) {
    EXPECT_EQ(core::placement_refusal("clock", "sidebar.foot", {"topbar"}),
              "clock does not offer the sidebar.foot slot — its manifest names topbar");
    // Slot names are compared with their case, so Topbar is refused although topbar is offered.
    EXPECT_EQ(core::placement_refusal("clock", "Topbar", {"topbar", "sidebar.foot"}),
              "clock does not offer the Topbar slot — its manifest names topbar, sidebar.foot");
    // No text means no refusal; the slot only has to be somewhere in the list, not first.
    EXPECT_EQ(core::placement_refusal("clock", "sidebar.foot", {"topbar", "sidebar.foot"}), std::nullopt);
    // A refused manifest offers only the default slot.
    const auto refused =
        core::plugin_entry_make("bad", "/plugins/bad", core::PluginOrigin::Installed, core::fail("no"), Json::object());
    EXPECT_EQ(core::placement_refusal("bad", "topbar", core::manifest_slots(refused)), std::nullopt);
    EXPECT_TRUE(core::placement_refusal("bad", "sidebar.foot", core::manifest_slots(refused)));
    EXPECT_EQ(core::no_such_plugin_text("ghost"), "no such plugin: ghost");
}

TEST(PasswordSettings, OnlyPasswordTypedKeysOfAnAcceptedManifestAreSecret) {
    const auto entry = entry_with(R"("settings": [{"key": "user"}, {"key": "pass", "type": "password"},
                                                  {"key": "port", "type": "number"}, {"key": "pin", "type": "password"}])");
    // The keys come back in manifest order. A setting without a type, such as user, is not secret.
    EXPECT_EQ(core::password_setting_keys(entry), (std::vector<std::string>{"pass", "pin"}));
    EXPECT_TRUE(core::password_setting_keys(entry_with("")).empty());
    // The copy differs from the accepted entry only in its manifest, so the empty result comes
    // from the refusal alone.
    auto refused = entry;
    refused.manifest = core::fail("refused");
    EXPECT_TRUE(core::password_setting_keys(refused).empty());
    EXPECT_EQ(core::settings_secret_key("mail"), "settings:mail");
}

TEST(PasswordSettings, ThePartedArgumentHoldsOnlyMarkersInPlaceOfValues) {
    // The plain half is what may be written to the settings. A value becomes the marker
    // {"saved":true}, but a null stays null there, so a cleared password does not look like a
    // saved one. It is still listed among the secrets, which lets the clearing reach the sealed
    // value too.
    const auto parted = core::plugin_settings_part(Json::parse(R"({"user": "me", "pass": "hunter2", "pin": null})"),
                                                   {"pass", "pin"});
    EXPECT_EQ(parted.plain.dump(), R"({"user":"me","pass":{"saved":true},"pin":null})");
    // Has to stop the test on a wrong count, since the next lines index into the vector.
    ASSERT_EQ(parted.secrets.size(), 2u);
    EXPECT_EQ(parted.secrets[0], (std::pair<std::string, Json>{"pass", "hunter2"}));
    EXPECT_EQ(parted.secrets[1], (std::pair<std::string, Json>{"pin", nullptr}));

    // An argument that is not an object has no keys to match, so it comes back unchanged with no
    // secrets.
    const auto not_object = core::plugin_settings_part(Json::array({"hunter2"}), {"pass"});
    EXPECT_EQ(not_object.plain, Json::array({"hunter2"}));
    EXPECT_TRUE(not_object.secrets.empty());
}

TEST(PasswordSettings, TheLoadCarriesTheSealedValueAndNeverTheMarker) {
    const std::map<std::string, Json> sealed{{"pass", "hunter2"}};
    // Stands in for the secret store and answers null for a key it does not hold, as happens with
    // pin below.
    const auto secret = [&sealed](std::string_view key) {
        const auto found = sealed.find(std::string(key));
        return found == sealed.end() ? Json(nullptr) : found->second;
    };
    const Json saved = Json::parse(R"({"user": "me", "pass": {"saved": true}, "pin": {"saved": true}, "old": "plain"})");
    // Three password keys, three outcomes: pass has its marker replaced by the sealed value, pin
    // has a marker but nothing sealed and becomes null, and old holds a plain value without a
    // marker and keeps it.
    EXPECT_EQ(core::settings_unsealed(saved, {"pass", "pin", "old"}, secret).dump(),
              R"({"user":"me","pass":"hunter2","pin":null,"old":"plain"})");
    // A marker under a key that is not a password setting is a value like any other.
    EXPECT_EQ(core::settings_unsealed(saved, {}, secret), saved);
    // Saved settings that are not an object count as empty, and the sealed password is still added
    // under its key.
    EXPECT_EQ(core::settings_unsealed(Json(5), {"pass"}, secret).dump(), R"({"pass":"hunter2"})");

    auto entry = entry_with(R"("settings": [{"key": "pass", "type": "password"}])");
    entry.settings = Json::parse(R"({"pass": {"saved": true}})");
    const auto plan = core::plugin_load_plan(entry);
    ASSERT_TRUE(plan);
    // The plan names the keys whose values have to be filled in, so the marker in the saved
    // settings is not taken for the password itself.
    EXPECT_EQ(plan->secret_settings, (std::vector<std::string>{"pass"}));
}

}  // namespace plugin_changes_test
}  // namespace

// Patching the stored customization choices, member by member, in the order the file keeps.
#include <gtest/gtest.h>

#include "core/customize/prefs.hpp"

using namespace corvanta::core;

namespace {
namespace prefs_test {

// Applies small patches to one stored object and compares the dumped result, so both the values
// and the order of members are fixed.
TEST(CustomizePrefsPatch, NullRemovesOthersReplaceInPlaceOrAppend) {
    const Json stored = Json::parse(R"({"theme":"a","enabled":{"a":false},"keys":{},"extra":1})");
    // Removal moves the last member into the gap: dropping theme puts extra first, while dropping
    // extra, already last, moves nothing. A patched member is replaced whole, so enabled becomes
    // {"b":true} without keeping "a".
    const std::pair<const char*, const char*> cases[] = {
        {R"({"theme":null})", R"({"extra":1,"enabled":{"a":false},"keys":{}})"},
        {R"({"extra":null})", R"({"theme":"a","enabled":{"a":false},"keys":{}})"},
        {R"({"enabled":{"b":true},"theme":"b"})", R"({"theme":"b","enabled":{"b":true},"keys":{},"extra":1})"},
        {R"({"new":[1],"missing":null})", R"({"theme":"a","enabled":{"a":false},"keys":{},"extra":1,"new":[1]})"},
        {R"({})", R"({"theme":"a","enabled":{"a":false},"keys":{},"extra":1})"},
    };
    // stored is const and each case starts from it, so no patch builds on another.
    for (const auto& [patch, expected] : cases) {
        auto patched = customize_prefs_patch(stored, Json::parse(patch));
        ASSERT_TRUE(patched.ok()) << patch;
        EXPECT_EQ(patched->dump(), expected) << patch;
    }
}

TEST(CustomizePrefsPatch, OnlyAnObjectIsASetOfPreferences) {
    // The array holding a valid object shows that the patch itself must be the object, and that
    // null is refused rather than read as an empty patch.
    for (const char* patch : {R"("dark")", "[]", R"([{"theme":"a"}])", "null", "1"}) {
        auto patched = customize_prefs_patch(Json::object(), Json::parse(patch));
        ASSERT_FALSE(patched.ok()) << patch;
        EXPECT_EQ(patched.error(), "that is not a set of preferences");
    }
    // A stored value of another type, or none, starts from nothing.
    for (const std::optional<Json>& stored : {std::optional<Json>(), std::optional<Json>(Json("x")), std::optional<Json>(Json::array())})
        EXPECT_EQ(customize_prefs_patch(stored, {{"theme", "a"}})->dump(), R"({"theme":"a"})");
}

}  // namespace prefs_test
}  // namespace

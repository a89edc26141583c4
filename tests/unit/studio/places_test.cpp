// Known Studio places read from the setting, and the key a place is stored under.
#include <gtest/gtest.h>

#include "core/studio/places.hpp"

using namespace corvanta::core;

namespace {

StudioPlaces places_from(const char* text) {
    const Json value = Json::parse(text);
    return studio_places_from_setting(&value);
}

TEST(PlaceKey, TrimsDropsBracketPrefixAndKeepsLowerAlphanumerics) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Obby World 2 ", "obbyworld2"},
        {"[Team Create]  Obby-World 2", "obbyworld2"},
        {"\u3000[x] [y] Z", "yz"},
        {"[unclosed Obby", "unclosedobby"},
        {"Caf\u00e9 \u00dcber", "cafber"},
        {"\u212Aelvin \u0130stanbul", "kelvinistanbul"},
        {"[only brackets]", ""},
        {"", ""},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(place_key(name), key) << name;
}

TEST(StudioPlaces, MinimalElementGetsDefaults) {
    const StudioPlaces places = places_from(R"([{"name":"A","placeId":5}])");
    ASSERT_EQ(places.size(), 1u);
    const StudioPlace& place = places.at("a");
    EXPECT_EQ(place.name, "A");
    EXPECT_EQ(place.place_id, 5);
    EXPECT_EQ(place.universe_id, 0);
    EXPECT_EQ(place.seen, 1);
}

TEST(StudioPlaces, ElementsOfTheWrongShapeAreSkipped) {
    const StudioPlaces places = places_from(R"([
        {"name":"","placeId":5},
        {"name":"Fraction","placeId":5.5},
        {"name":"Negative","placeId":-3},
        {"name":"Text","placeId":"5"},
        {"name":"Missing"},
        {"name":"Huge","placeId":18446744073709551615},
        {"name":7,"placeId":5},
        7, "x", null, [],
        {"name":"Good","placeId":9}
    ])");
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places.begin()->first, "good");
}

TEST(StudioPlaces, MembersAreClampedAndLaterKeyWins) {
    const StudioPlaces places = places_from(R"([
        {"name":"My Place","placeId":1,"universeId":3,"seen":4},
        {"name":"[Beta] my-place","placeId":2,"universeId":-4,"seen":0},
        {"name":"Other","placeId":3,"universeId":2.5,"seen":"9"},
        {"name":"Seen","placeId":4,"seen":7}
    ])");
    ASSERT_EQ(places.size(), 3u);
    const StudioPlace& merged = places.at("myplace");
    EXPECT_EQ(merged.name, "[Beta] my-place");
    EXPECT_EQ(merged.place_id, 2);
    EXPECT_EQ(merged.universe_id, 0);
    EXPECT_EQ(merged.seen, 1);
    EXPECT_EQ(places.at("other").universe_id, 0);
    EXPECT_EQ(places.at("other").seen, 1);
    EXPECT_EQ(places.at("seen").seen, 7);
}

TEST(StudioPlaces, AbsentOrNotAnArrayGivesNoPlaces) {
    EXPECT_TRUE(studio_places_from_setting(nullptr).empty());
    EXPECT_TRUE(places_from(R"({"name":"A","placeId":5})").empty());
    EXPECT_TRUE(places_from("null").empty());
}

TEST(StudioPlaces, StoredFormListsEveryMemberInOrder) {
    const StudioPlaces places = places_from(
        R"([{"name":"Zed","placeId":2,"universeId":8,"seen":3},{"name":"Alpha","placeId":1}])");
    EXPECT_EQ(studio_places_json(places).dump(),
              R"([{"name":"Alpha","placeId":1,"universeId":0,"seen":1},)"
              R"({"name":"Zed","placeId":2,"universeId":8,"seen":3}])");
}

}  // namespace

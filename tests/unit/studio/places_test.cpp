// Known Studio places read from the setting, and the key a place is stored under.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/studio/places.hpp"

using namespace corvanta::core;

namespace {
namespace places_test {

// These tests follow a place from setting text to a map and back: studio_places_from_setting
// builds the map, studio_places_learn updates it from session snapshots, studio_places_json writes
// it out, and studio_open_address turns one entry into a launch address. Entries are stored under
// the key that place_key derives, so lookups use "myplace" while the entry keeps the name as it
// was spelled. Learning and forgetting change the caller's map in place. A false result from
// learning means nothing worth saving changed, yet a seen time may still have moved.
StudioPlaces places_from(const char* text) {
    const Json value = Json::parse(text);
    return studio_places_from_setting(&value);
}

// The page's normName is held to the same table; only a name with blanks before its bracket
// (which the host keeps as part of the name) is keyed differently, and the table says how.
TEST(PlaceKey, SharedTableWithThePage) {
    std::ifstream file(std::string(CORVANTA_SOURCE_DIR) + "/tests/fixtures/place-keys.json");
    ASSERT_TRUE(file) << "tests/fixtures/place-keys.json";
    std::stringstream text;
    text << file.rdbuf();
    const Json table = Json::parse(text.str());
    // An empty list would let the loop below pass without comparing anything, so the table must
    // have rows first.
    ASSERT_FALSE(table.at("same").empty());
    for (const Json& row : table.at("same"))
        EXPECT_EQ(place_key(row.at(0).get<std::string>()), row.at(1).get<std::string>()) << row.dump();
    ASSERT_FALSE(table.at("differ").empty());
    // A "differ" row carries the host's key as its third element, where a "same" row has it
    // second.
    for (const Json& row : table.at("differ"))
        EXPECT_EQ(place_key(row.at(0).get<std::string>()), row.at(2).get<std::string>()) << row.dump();
}

TEST(StudioPlaces, MinimalElementGetsDefaults) {
    const StudioPlaces places = places_from(R"([{"name":"A","placeId":5}])");
    ASSERT_EQ(places.size(), 1u);
    const StudioPlace& place = places.at("a");
    EXPECT_EQ(place.name, "A");
    EXPECT_EQ(place.place_id, 5);
    EXPECT_EQ(place.universe_id, 0);
    // A missing seen becomes 1, the same floor that an explicit 0 is raised to.
    EXPECT_EQ(place.seen, 1);
}

TEST(StudioPlaces, ElementsOfTheWrongShapeAreSkipped) {
    // One bad element does not reject the array, since "Good" comes last and still loads. 5.5 is
    // dropped, not cut to 5, and 18446744073709551615, which is above the signed 64-bit range, is
    // dropped, not wrapped to -1.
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
    // "My Place" and "[Beta] my-place" both reduce to "myplace", because the leading bracket, the
    // case, the blank and the hyphen do not count. Four elements therefore give three entries.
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
    // The later element replaces the whole entry, so the earlier universe 3 and seen 4 are not
    // carried over. Its own -4 becomes 0 and its seen of 0 becomes 1.
    EXPECT_EQ(merged.universe_id, 0);
    EXPECT_EQ(merged.seen, 1);
    // A bad universeId or seen only falls back to its default; it does not cost the place its
    // entry as a bad name or placeId does.
    EXPECT_EQ(places.at("other").universe_id, 0);
    EXPECT_EQ(places.at("other").seen, 1);
    EXPECT_EQ(places.at("seen").seen, 7);
}

TEST(StudioPlaces, AbsentOrNotAnArrayGivesNoPlaces) {
    EXPECT_TRUE(studio_places_from_setting(nullptr).empty());
    // A lone object is not taken as a list of one.
    EXPECT_TRUE(places_from(R"({"name":"A","placeId":5})").empty());
    EXPECT_TRUE(places_from("null").empty());
}

TEST(StudioPlaces, StoredFormListsEveryMemberNewestFirst) {
    const StudioPlaces places = places_from(
        R"([{"name":"Alpha","placeId":1},{"name":"Zed","placeId":2,"universeId":8,"seen":3},)"
        R"({"name":"Mid","placeId":3,"seen":2}])");
    // The seen values are 1, 3 and 2 in input order, so Zed, Mid, Alpha can come only from sorting
    // by seen, not from input or key order. Defaults are written out too.
    EXPECT_EQ(studio_places_json(places).dump(),
              R"([{"name":"Zed","placeId":2,"universeId":8,"seen":3},)"
              R"({"name":"Mid","placeId":3,"universeId":0,"seen":2},)"
              R"({"name":"Alpha","placeId":1,"universeId":0,"seen":1}])");
}

// The defaults describe an edit session with no universe. The gameId given here is what learning
// stores as universe_id.
Json edit_session(const char* place, std::int64_t place_id, std::int64_t game_id = 0, const char* peer = "edit") {
    return Json{{"id", "s1"}, {"place", place}, {"peer", peer}, {"placeId", place_id}, {"gameId", game_id}};
}

TEST(StudioPlacesLearn, OnlyPublishedEditSessionsTeachAndOnlyChangesCount) {
    StudioPlaces places;
    const Json snapshot = Json::array({edit_session("Racing Game", 42, 7)});
    EXPECT_TRUE(studio_places_learn(places, snapshot, 1000));
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places.at("racinggame").universe_id, 7);

    // The same list again changes nothing that is saved, yet the place was seen again.
    EXPECT_FALSE(studio_places_learn(places, snapshot, 2000));
    EXPECT_EQ(places.at("racinggame").seen, 2000);

    // Each element is unfit on its own ground: a server or client peer, a zero or negative id, an
    // empty name, or not being an object. The last has no peer and so would count as an edit
    // session, but its id is text.
    const Json ignored = Json::array({edit_session("Game", 42, 7, "server"), edit_session("Other", 42, 7, "client"),
                                      edit_session("Unpublished", 0), edit_session("", 9),
                                      edit_session("Negative", -4), Json("s2"),
                                      Json{{"place", "No Peer"}, {"placeId", "5"}}});
    EXPECT_FALSE(studio_places_learn(places, ignored, 3000));
    EXPECT_EQ(places.size(), 1u);

    // A view without "peer" is an edit session.
    EXPECT_TRUE(studio_places_learn(places, Json::array({Json{{"place", "Bare"}, {"placeId", 5}}}), 3000));
    EXPECT_EQ(places.at("bare").universe_id, 0);
}

TEST(StudioPlacesLearn, ARenameAddsAKeyWhileASpellingOfTheSameKeyReplacesIt) {
    StudioPlaces places;
    ASSERT_TRUE(studio_places_learn(places, Json::array({edit_session("Place1", 5, 6)}), 1));
    // Entries go by name, not by place id, so a second name for id 5 leaves "place1" in the map.
    EXPECT_TRUE(studio_places_learn(places, Json::array({edit_session("Car Steal", 5, 6)}), 2));
    EXPECT_EQ(places.size(), 2u);
    // "[TS] car-steal" has the same key as "Car Steal", so the count stays at 2, but the new
    // spelling is a change to save.
    EXPECT_TRUE(studio_places_learn(places, Json::array({edit_session("[TS] car-steal", 5, 6)}), 3));
    EXPECT_EQ(places.size(), 2u);
    EXPECT_EQ(places.at("carsteal").name, "[TS] car-steal");
    EXPECT_TRUE(studio_places_learn(places, Json::array({edit_session("[TS] car-steal", 5, 8)}), 4))
        << "a changed universe id is a change";
}

TEST(StudioPlacesLearn, TheSixtyFirstPlaceDropsTheOneSeenLongestAgo) {
    StudioPlaces places = places_from(R"([{"name":"Loaded","placeId":900}])");
    // With the loaded entry, 59 learned places make exactly 60, which still fits. Their seen times
    // run from 101 to 159, all above the loaded entry's 1.
    for (int n = 1; n <= 59; ++n) {
        const std::string name = "place " + std::to_string(n);
        ASSERT_TRUE(studio_places_learn(places, Json::array({edit_session(name.c_str(), n)}), 100 + n));
    }
    ASSERT_EQ(places.size(), 60u);
    ASSERT_TRUE(places.contains("loaded"));
    ASSERT_TRUE(studio_places_learn(places, Json::array({edit_session("place 60", 60)}), 500));
    EXPECT_EQ(places.size(), 60u);
    EXPECT_FALSE(places.contains("loaded")) << "seen 1, from the setting, sorts last";
    // With "loaded" gone, the oldest entry is "place 1", seen at 101, so it is the next to go.
    ASSERT_TRUE(studio_places_learn(places, Json::array({edit_session("place 61", 61)}), 501));
    EXPECT_FALSE(places.contains("place1"));
    EXPECT_TRUE(places.contains("place2"));
}

TEST(StudioPlacesLoad, FractionsAndTextsAreNoIdAndAMissingSeenSortsLast) {
    // 12.0 is a whole number but parses as a floating-point value, and that alone disqualifies it
    // as an id.
    const StudioPlaces places = places_from(R"([
        {"name":"Fraction","placeId":12.0},
        {"name":"Text","placeId":"12"},
        {"name":"Unseen","placeId":3},
        {"name":"Seen","placeId":4,"seen":50}
    ])");
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places.at("unseen").seen, 1);
    EXPECT_EQ(studio_places_json(places).back()["name"], "Unseen");
}

TEST(StudioPlaces, ForgettingAndOpeningGoByTheKey) {
    StudioPlaces places = places_from(
        R"([{"name":"Car Steal","placeId":123,"universeId":45},{"name":"Solo","placeId":9}])");
    // The universeId part appears only when one is known; "Solo" has universe 0 and its address
    // ends at the place id.
    EXPECT_EQ(studio_open_address(places.at(place_key("[TS] Car Steal"))),
              "roblox-studio:1+launchmode:edit+task:EditPlace+placeId:123+universeId:45");
    EXPECT_EQ(studio_open_address(places.at("solo")), "roblox-studio:1+launchmode:edit+task:EditPlace+placeId:9");
    EXPECT_FALSE(studio_place_forget(places, "Nowhere"));
    // Forgetting takes a name and derives the key itself, whereas a direct map lookup needs
    // place_key first.
    EXPECT_TRUE(studio_place_forget(places, "[TS] car steal"));
    EXPECT_FALSE(places.contains("carsteal"));
}

}  // namespace places_test
}  // namespace

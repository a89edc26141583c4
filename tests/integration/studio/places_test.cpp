// The link's on-sessions callback against a real settings store: a new place is saved and told
// before the sessions, the same place again tells only the sessions, and forgetting saves.
#include <gtest/gtest.h>

#include "host/studio/places.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace places_test {

class KnownPlacesTest : public ::testing::Test {
protected:
    void SetUp() override { settings = host::SettingsStore::load(temp / "corvanta-settings.json"); }

    // Runs one record call and returns the event names in the order they were sent, payloads
    // dropped, so a test can compare order and count at once. Passing `now` in keeps the saved
    // times exact.
    std::vector<std::string> record(const Json& sessions, std::int64_t now) {
        std::vector<std::string> sent;
        host::studio_places_record(known, *settings, [&sent](std::string_view event, const Json&) {
            sent.emplace_back(event);
        }, sessions, now);
        return sent;
    }

    // Declared before the store that is loaded from a path inside it, so the folder is the last of
    // the two to go.
    test::TempFolder temp;
    std::shared_ptr<host::SettingsStore> settings;
    host::KnownPlaces known;
};

const Json k_edit = Json::parse(R"([{"id":"s1","place":"Car Steal","peer":"edit","role":"edit","placeId":123,"gameId":45}])");

TEST_F(KnownPlacesTest, ANewPlaceIsSavedAndToldBeforeTheSessions) {
    EXPECT_EQ(record(k_edit, 1000), (std::vector<std::string>{"studio:places", "studio:sessions"}));
    const auto saved = settings->get_key("studioPlaces");
    ASSERT_TRUE(saved);
    // gameId 45 is kept as universeId, and the time passed in, 1000, becomes seen.
    EXPECT_EQ(saved->dump(), R"([{"name":"Car Steal","placeId":123,"universeId":45,"seen":1000}])");

    EXPECT_EQ(record(k_edit, 2000), (std::vector<std::string>{"studio:sessions"}));
    EXPECT_EQ(settings->get_key("studioPlaces")->dump(), saved->dump()) << "the setting is left as it was";
    EXPECT_EQ(host::studio_places_json(known)[0]["seen"], 2000) << "while the place was seen again";

    // Neither session brings a new place: s2 carries the known placeId 123 under another name, and
    // s3 has placeId 0.
    const Json playtest = Json::parse(R"([{"id":"s2","place":"Game","peer":"server","placeId":123,"gameId":45},
                                          {"id":"s3","place":"Unpublished","peer":"edit","placeId":0}])");
    EXPECT_EQ(record(playtest, 3000), (std::vector<std::string>{"studio:sessions"}));
}

TEST_F(KnownPlacesTest, ForgettingSavesOnlyWhatItRemoved) {
    record(k_edit, 1000);
    EXPECT_FALSE(host::studio_place_forget(known, *settings, "Nowhere"));
    EXPECT_EQ(settings->get_key("studioPlaces")->size(), 1u);
    // The match ignores case and the leading [TS], so this finds the place stored as "Car Steal";
    // forgetting matches the same way.
    ASSERT_TRUE(host::studio_place_find(known, "[TS] car steal"));
    EXPECT_TRUE(host::studio_place_forget(known, *settings, "[TS] Car Steal"));
    // Forgetting the last place leaves the key in the settings with an empty array.
    EXPECT_EQ(settings->get_key("studioPlaces")->dump(), "[]");
    EXPECT_FALSE(host::studio_place_find(known, "Car Steal"));
}

}  // namespace places_test
}  // namespace

// A plugin's hello read leniently, and the sessions view: each session named after its place's
// edit session, clients numbered per place in the order they said hello.
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "core/studio/session.hpp"

using namespace corvanta::core;

namespace {
namespace session_test {

// Checks two sides of a plugin session: how a hello body becomes a session record, and how records
// become the JSON views a page is shown. The view tests build records by hand, hand them over in a
// chosen order and compare one text line per view, so position, start time and place id can each
// be varied alone. The hello tests start from JSON text, where a wrong protocol gives no value and
// a wrong field gives that field's default.
StudioSessionInfo session(const char* id, const char* peer, const char* place, std::int64_t place_id,
                          std::uint64_t since) {
    StudioSessionInfo info;
    info.id = id;
    info.peer = peer;
    info.place = place;
    info.place_id = place_id;
    info.since = since;
    return info;
}

// "id place role" for every view, in the order given.
std::vector<std::string> shown(const std::vector<StudioSessionInfo>& sessions) {
    // The walk holds pointers into the caller's vector, and its order carries meaning: views come
    // back in it, and it settles which of two edit sessions names a place.
    std::vector<const StudioSessionInfo*> walk;
    for (const auto& one : sessions)
        walk.push_back(&one);
    std::vector<std::string> lines;
    for (const Json& view : sessions_json(walk))
        lines.push_back(view["id"].get<std::string>() + " " + view["place"].get<std::string>() + " " +
                        view["role"].get<std::string>());
    return lines;
}

TEST(SessionsView, APlaytestIsNamedAfterItsEditSessionAndItsClientsNumbered) {
    // The edit session comes third, yet s9 before it already shows "Racing Game", so names must be
    // gathered before the first view is made. Client s4 began at 250 and s9 at 300, so s4 is
    // client-1 although it is listed last.
    EXPECT_EQ(shown({session("s9", "client", "Game", 42, 300), session("s2", "server", "Game", 42, 200),
                     session("s1", "edit", "Racing Game", 42, 100), session("s4", "client", "Game", 42, 250)}),
              (std::vector<std::string>{"s9 Racing Game client-2", "s2 Racing Game server", "s1 Racing Game edit",
                                        "s4 Racing Game client-1"}));
}

TEST(SessionsView, ClientNumbersFollowHelloTimeThenIdBytesPerPlace) {
    // s9 and s10 tie at 50, and the byte '1' is below '9', so s10 is numbered first. s3 has place
    // 8 to itself and starts again at 1.
    EXPECT_EQ(shown({session("s9", "client", "Game", 7, 50), session("s10", "client", "Game", 7, 50),
                     session("s3", "client", "Game", 8, 10), session("s5", "client", "Lone", 0, 60),
                     session("s6", "client", "Other", 0, 70)}),
              (std::vector<std::string>{"s9 Game client-2", "s10 Game client-1", "s3 Game client-1",
                                        "s5 Lone client-1", "s6 Other client-2"}))
        << "\"s10\" sorts before \"s9\"; placeId 0 never enters the edit places, so its clients share one "
           "numbering and keep their own names";
}

TEST(SessionsView, EditNamesAndTheirAbsence) {
    // Even s1 is renamed by s2, which shares place 5. s4 has an empty name, so s3 keeps "Game" and
    // the line for s4 has two spaces.
    EXPECT_EQ(shown({session("s1", "edit", "First Window", 5, 1), session("s2", "edit", "Second Window", 5, 2),
                     session("s3", "server", "Game", 6, 3), session("s4", "edit", "", 6, 4)}),
              (std::vector<std::string>{"s1 Second Window edit", "s2 Second Window edit", "s3 Game server",
                                        "s4  edit"}))
        << "the walk's last edit session names the place; an unnamed edit session names nothing";
}

TEST(SessionsView, AViewHasEveryKeyInOrderAndNullCaps) {
    StudioSessionInfo info = session("s1", "edit", "P", 3, 10);
    info.game_id = -2;
    info.build = "b7";
    info.run = "play";
    info.last_seen = 11;
    // The shown name comes from the placing, not from the record's "P", and with no second value
    // the role is the peer itself. Comparing the dumped text also pins the key order.
    const Json view = session_json(info, SessionPlacing{"Shown", std::nullopt});
    EXPECT_EQ(view.dump(), R"({"id":"s1","place":"Shown","peer":"edit","role":"edit","placeId":3,"gameId":-2,)"
                           R"("build":"b7","run":"play","caps":null,"since":10,"lastSeen":11})");
    info.caps = Json{{"eval", true}};
    EXPECT_EQ(session_json(info, {})["caps"], (Json{{"eval", true}}));
}

TEST(HelloRead, OnlyTheIntegerTwoIsTheProtocol) {
    // 2.0 equals 2 in value but parses as a float, so the number's type has to be tested too. The
    // array and the bare string check that a body that is no object is refused.
    for (const char* body : {R"({"protocol":2.0})", R"({"protocol":"2"})", R"({"protocol":3})", R"({})",
                             R"([{"protocol":2}])", R"("protocol")", R"({"protocol":null})", R"({"protocol":true})"})
        EXPECT_FALSE(hello_read(Json::parse(body))) << body;
    const auto bare = hello_read(Json::parse(R"({"protocol":2})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::tie(bare->place, bare->peer, bare->place_id, bare->game_id, bare->build, bare->run),
              std::make_tuple(std::string(), std::string("edit"), std::int64_t{0}, std::int64_t{0}, std::string(),
                              std::string("edit")));
}

TEST(HelloRead, EachFieldFallsBackAlone) {
    struct Case {
        const char* fields;
        const char* peer;
        std::int64_t place_id;
        std::int64_t game_id;
        const char* run;
    };
    // An empty run is still a string and is kept, while the number 3 falls back to "edit".
    // 18446744073709551615 does not fit a signed 64-bit id and becomes 0, yet the valid gameId
    // beside it survives.
    const Case cases[] = {
        {R"("peer":"server","placeId":-5,"gameId":9)", "server", -5, 9, "edit"},
        {R"("peer":"Server","placeId":1.5,"run":"")", "edit", 0, 0, ""},
        {R"("peer":"client","placeId":18446744073709551615,"gameId":9223372036854775807)", "client", 0,
         9223372036854775807, "edit"},
        {R"("peer":5,"placeId":"12","gameId":-9223372036854775808,"run":3)", "edit", 0,
         std::numeric_limits<std::int64_t>::min(), "edit"},
    };
    for (const Case& one : cases) {
        const auto read = hello_read(Json::parse(std::string(R"({"protocol":2,)") + one.fields + "}"));
        ASSERT_TRUE(read) << one.fields;
        EXPECT_EQ(read->peer, one.peer) << one.fields;
        EXPECT_EQ(read->place_id, one.place_id) << one.fields;
        EXPECT_EQ(read->game_id, one.game_id) << one.fields;
        EXPECT_EQ(read->run, one.run) << one.fields;
    }
    EXPECT_EQ(hello_read(Json::parse(R"({"protocol":2,"place":7,"build":false})"))->place, "");
}

TEST(HelloRead, LongPlaceNamesAreCutAtACharacterBoundary) {
    const std::string ascii(2000, 'a');
    EXPECT_EQ(place_name_cut(ascii).size(), 1024u);
    // "é" is two bytes: with one byte of room left, the whole character goes.
    const std::string straddling = std::string(1023, 'a') + "\u00e9tail";
    // The limit is 1024 bytes: 1023 plus a two-byte character makes 1025, so the cut moves back to
    // 1023, while 1022 plus two fits exactly.
    EXPECT_EQ(place_name_cut(straddling), std::string(1023, 'a'));
    const std::string fitting = std::string(1022, 'a') + "\u00e9";
    EXPECT_EQ(place_name_cut(fitting), fitting);
    // Reading a hello applies the same cut. The euro sign takes three bytes, so the first ends at
    // 1023 and the second would end at 1026.
    const auto read = hello_read(Json{{"protocol", 2}, {"place", std::string(1020, 'x') + "\u20ac\u20ac"}});
    EXPECT_EQ(read->place, std::string(1020, 'x') + "\u20ac");
}

}  // namespace session_test
}  // namespace

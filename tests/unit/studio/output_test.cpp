// Studio output: what a "log" event's body becomes, and the faces' limits of lines, bytes and
// count, with counters that outlive trimming.
#include <gtest/gtest.h>

#include "core/studio/output.hpp"

using namespace corvanta::core;

namespace {
namespace output_test {

// Covers Studio output in two stages. studio_log_ingest turns an event body into checked lines,
// using the passed time wherever a line has no usable one, and StudioFaces stores batches of lines
// per place and trims them by line count, bytes and number of places. Time and the rising write
// number are both arguments, so results do not depend on a clock. This fixed time is used
// throughout, which makes replaced timestamps easy to recognise.
constexpr std::int64_t k_now = 1'700'000'000'000;

// Both arguments are pasted in as JSON text, so a test can pass a dropped count of the wrong type,
// such as a quoted "4".
Json body_of(const std::string& lines, const std::string& dropped = "0") {
    return Json::parse(R"({"session":"s1","kind":"log","lines":)" + lines + R"(,"dropped":)" + dropped + "}");
}

// Times run from 1 to count, and bytes sets the length of each message, which lets the same helper
// reach the line limit or the byte limit.
std::vector<StudioLine> batch(std::size_t count, const std::string& kind = "out", std::size_t bytes = 1) {
    std::vector<StudioLine> lines;
    for (std::size_t at = 0; at < count; ++at)
        lines.push_back(StudioLine{static_cast<std::int64_t>(at + 1), kind, std::string(bytes, 'x'), std::nullopt});
    return lines;
}

TEST(StudioLogIngest, LostLinesComeFirstAsOneMetaLine) {
    // The second line has neither time nor kind and gets k_now and "out". The count of 1 also
    // selects the singular wording.
    const auto one = studio_log_ingest(body_of(R"([{"t":5,"k":"warn","m":"a"},{"m":"b"}])", "1"), k_now);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(studio_line_json(one[0]).dump(),
              R"({"t":1700000000000,"k":"meta","m":"1 line lost while Corvanta was unreachable"})");
    EXPECT_EQ(studio_line_json(one[1]).dump(), R"({"t":5,"k":"warn","m":"a"})");
    EXPECT_EQ(studio_line_json(one[2]).dump(), R"({"t":1700000000000,"k":"out","m":"b"})");
    EXPECT_EQ(studio_log_ingest(body_of("[]", "7"), k_now)[0].message, "7 lines lost while Corvanta was unreachable");
    // Only a positive integer within the signed 64-bit range reports a loss; the last value is one
    // too large.
    for (const char* dropped : {"0", "-3", "2.5", "\"4\"", "9223372036854775808"})
        EXPECT_TRUE(studio_log_ingest(body_of("[]", dropped), k_now).empty()) << dropped;
}

TEST(StudioLogIngest, KindsTimesAndTextsAreChecked) {
    // A time must be a positive integer, so 0, -2 and 1.5 are replaced by k_now. An unknown kind
    // becomes "out", and a message that is missing or no text becomes empty while its line is
    // kept.
    const auto lines = studio_log_ingest(
        body_of(R"([{"t":0,"k":"debug","m":5},{"t":-2,"k":"meta"},{"t":1.5,"k":"err","m":"e"},)"
                R"({"t":9223372036854775807,"k":"info","m":"i"},7,"text",null])"),
        k_now);
    ASSERT_EQ(lines.size(), 4u) << "elements that are no object are skipped";
    EXPECT_EQ(studio_line_json(lines[0]).dump(), R"({"t":1700000000000,"k":"out","m":""})");
    EXPECT_EQ(studio_line_json(lines[1]).dump(), R"({"t":1700000000000,"k":"out","m":""})")
        << "a plugin cannot send meta";
    EXPECT_EQ(studio_line_json(lines[2]).dump(), R"({"t":1700000000000,"k":"err","m":"e"})");
    EXPECT_EQ(lines[3].time, 9223372036854775807);
    // Lines that are no array, or a body that is no object, give an empty result and no error.
    EXPECT_TRUE(studio_log_ingest(Json::parse(R"({"lines":{"m":"x"}})"), k_now).empty());
    EXPECT_TRUE(studio_log_ingest(Json::parse(R"([{"m":"x"}])"), k_now).empty());
}

TEST(StudioLogIngest, OnlyTheFirstFiveHundredElementsCount) {
    Json elements = Json::array();
    elements.push_back(7);  // counts towards the 500, though it makes no line
    for (int at = 0; at < 599; ++at)
        elements.push_back(Json{{"m", std::to_string(at)}});
    const auto lines = studio_log_ingest(Json{{"lines", elements}}, k_now);
    // The leading 7 uses one of the 500 places, leaving 499 lines with messages "0" to "498".
    ASSERT_EQ(lines.size(), 499u);
    EXPECT_EQ(lines.back().message, "498");
}

TEST(StudioLogIngest, LongMessagesAreCutAtACharacterBoundaryWithAnEllipsis) {
    const std::string ascii(10000, 'a');
    auto lines = studio_log_ingest(Json{{"lines", Json::array({Json{{"m", ascii}}})}}, k_now);
    // The ellipsis comes on top of the 8,192 bytes, so a cut message can be three bytes longer
    // than the limit.
    EXPECT_EQ(lines[0].message, std::string(8192, 'a') + "\u2026");
    // A three-byte character over bytes 8,191 to 8,193 goes whole.
    const std::string straddling = std::string(8190, 'a') + "\u20ac" + std::string(100, 'b');
    lines = studio_log_ingest(Json{{"lines", Json::array({Json{{"m", straddling}}})}}, k_now);
    EXPECT_EQ(lines[0].message, std::string(8190, 'a') + "\u2026");
    // A message of exactly the limit is not cut and gets no ellipsis.
    const std::string exact(8192, 'c');
    lines = studio_log_ingest(Json{{"lines", Json::array({Json{{"m", exact}}})}}, k_now);
    EXPECT_EQ(lines[0].message, exact);
}

TEST(StudioFaces, ABatchIsStoredUnderItsPlaceKeyWithItsRole) {
    StudioFaces faces;
    auto lines = batch(2);
    lines[1].kind = "err";
    // The key comes from the place name without its bracketed tag, spaces and capitals. The role
    // is stored with each line as "p".
    const auto payload = faces.batch_store("[TS] Car Steal", std::string("client-1"), lines, k_now, 1);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->dump(), R"({"key":"carsteal","place":"[TS] Car Steal","lines":[{"t":1,"k":"out","m":"x","p":"client-1"},)"
                               R"({"t":2,"k":"err","m":"x","p":"client-1"}],"errors":1})");
    for (const char* key : {"[TS] Car Steal", "Car Steal", "carsteal"})
        EXPECT_EQ(faces.face_json(key, std::nullopt)["total"], 2) << key;
    // "car-steal" reduces to the same key, so this line joins the existing face instead of opening
    // a second one.
    faces.batch_store("car-steal", std::nullopt, batch(1, "warn"), k_now + 5, 2);
    // A limit of 0 does not mean no lines: all three come back. A limit of 1 gives one line and
    // sets more.
    const Json face = faces.face_json("carsteal", 0);
    EXPECT_EQ(face["place"], "car-steal") << "the face shows the latest spelling";
    EXPECT_EQ(face["lines"].size(), 3u);
    EXPECT_FALSE(face["lines"][2].contains("p"));
    // The first batch sets since and the second moves last, five milliseconds later.
    EXPECT_EQ(std::make_tuple(face["errors"], face["warnings"], face["since"], face["last"], face["more"]),
              std::make_tuple(Json(1), Json(1), Json(k_now), Json(k_now + 5), Json(false)));
    EXPECT_EQ(faces.face_json("carsteal", 1)["lines"].size(), 1u);
    EXPECT_EQ(faces.face_json("carsteal", 1)["more"], true);
}

TEST(StudioFaces, BatchesWithoutLinesOrKeyAreDropped) {
    StudioFaces faces;
    // A name without letters or digits leaves no key to store under.
    EXPECT_FALSE(faces.batch_store("!!! ---", std::nullopt, batch(3), k_now, 1));
    EXPECT_FALSE(faces.batch_store("Place", std::nullopt, {}, k_now, 2));
    EXPECT_TRUE(faces.faces().empty());
    EXPECT_TRUE(faces.face_json("Place", std::nullopt).is_null());
    EXPECT_FALSE(faces.clear("Place"));
}

TEST(StudioFaces, LineAndByteLimitsTrimTheOldestAndCountersStay) {
    StudioFaces faces;
    faces.batch_store("Lines", std::nullopt, batch(5000, "err"), k_now, 1);
    faces.batch_store("Lines", std::nullopt, batch(1, "warn"), k_now, 2);
    Json face = faces.face_json("Lines", 5000);
    EXPECT_EQ(std::make_tuple(face["total"], face["lines"].size(), face["more"], face["errors"], face["warnings"]),
              std::make_tuple(Json(5000), std::size_t{5000}, Json(true), Json(5000), Json(1)));

    // The three rounds bring 300 lines of 8,192 bytes. 256 of them make 2,097,152 bytes, so the
    // oldest 44 go long before the line limit matters.
    for (int round = 0; round < 3; ++round)
        faces.batch_store("Bytes", std::nullopt, batch(100, "out", 8192), k_now, 3 + round);
    EXPECT_EQ(faces.face_json("Bytes", std::nullopt)["total"], 256);

    // One line larger than the whole limit is kept alone.
    std::vector<StudioLine> huge = batch(1);
    // Trimming must stop at the newest line; otherwise a line above the limit would empty the
    // face.
    huge[0].message.assign(studio_face_bytes + 10, 'h');
    faces.batch_store("Bytes", std::nullopt, huge, k_now, 9);
    EXPECT_EQ(faces.face_json("Bytes", std::nullopt)["total"], 1);
}

TEST(StudioFaces, TheThirteenthPlaceEvictsTheOneWrittenLongestAgo) {
    StudioFaces faces;
    // All batches carry the same time, so only the write number n can tell which place is oldest.
    for (std::uint64_t n = 1; n <= 12; ++n)
        faces.batch_store("place " + std::to_string(n), std::nullopt, batch(1), k_now, n);
    // Writing again raises place 1 from number 1 to 13. That leaves place 2 with the lowest
    // number, so it is the one to go when place 13 arrives.
    faces.batch_store("place 1", std::nullopt, batch(1), k_now, 13);  // now the freshest
    faces.batch_store("place 13", std::nullopt, batch(1), k_now, 14);
    EXPECT_EQ(faces.faces().size(), 12u);
    EXPECT_TRUE(faces.face_json("place 2", std::nullopt).is_null());
    EXPECT_FALSE(faces.face_json("place 1", std::nullopt).is_null());
    EXPECT_EQ(faces.summaries().size(), 12u);
    // Clearing finds the face through the derived key, so the capital letter does not matter. The
    // second call returns false because the face is gone.
    EXPECT_TRUE(faces.clear("Place 13"));
    EXPECT_FALSE(faces.clear("Place 13"));
}

}  // namespace output_test
}  // namespace

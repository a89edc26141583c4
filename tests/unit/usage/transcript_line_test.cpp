// Transcript lines: the filter, the accepted shapes and counts, the timestamp reader, trailing
// white space.
#include <gtest/gtest.h>

#include <string>

#include "core/usage/transcript_line.hpp"

namespace {
namespace transcript_line_test {

using namespace corvanta::core;

// An assistant line with usage; `usage` and `extra` are spliced in as JSON text.
std::string assistant_line(const std::string& usage, const std::string& extra = "",
                           const std::string& timestamp = "2025-06-01T10:20:30.123Z",
                           const std::string& model = "\"claude-x\"") {
    // The pieces are joined as raw text, so callers supply the JSON syntax themselves: a non-empty
    // `extra` must end with its own comma, and `model` carries its own quotes, which lets a test
    // pass a bare 7. `usage` lands between braces, so an empty string still gives a valid empty
    // object.
    return R"({"type":"assistant","timestamp":")" + timestamp + R"(",)" + extra +
           R"("message":{"id":"msg_1","model":)" + model + R"(,"usage":{)" + usage + "}}}";
}

TEST(TranscriptLine, AcceptedLineGivesEveryField) {
    auto record = transcript_line_parse(assistant_line(
        R"("input_tokens":12,"output_tokens":7.5,"cache_read_input_tokens":3,)"
        R"("cache_creation":{"ephemeral_5m_input_tokens":4,"ephemeral_1h_input_tokens":5},"speed":"fast")",
        R"("requestId":"req_9","cwd":"/home/u/app",)"));
    ASSERT_TRUE(record);
    // The key joins the message id and the request id with a bar.
    EXPECT_EQ(record->key, "msg_1|req_9");
    EXPECT_EQ(record->cwd, "/home/u/app");
    // The speed is folded into the model name, so fast usage is counted under a key of its own.
    EXPECT_EQ(record->model, "claude-x!fast");
    // Integer division drops the part hour: 1748773230123 / 3600000 is 485770, with 20 minutes
    // 30.123 seconds left over.
    EXPECT_EQ(record->hour, 1748773230123 / 3'600'000);
    EXPECT_EQ(record->input, 12);
    // Counts are held as floating point, so a fractional count is kept rather than rounded.
    EXPECT_EQ(record->output, 7.5);
    EXPECT_EQ(record->cache_read, 3);
    EXPECT_EQ(record->cache_write_5m, 4);
    EXPECT_EQ(record->cache_write_1h, 5);
}

TEST(TranscriptLine, LinesThatYieldNothing) {
    // Most cases spoil one thing in an otherwise good line: a model that is "<synthetic>", empty
    // or not a string, a month of 13, no timestamp, or a usage that is no object. A refused line
    // gives an empty result, not a record of zeros.
    const std::string cases[] = {
        // Another type with a usage member passes the filter and is still refused.
        R"({"type":"user","timestamp":"2025-06-01T10:20:30Z","message":{"model":"claude-x","usage":{}}})",
        // "usage" quoted inside a text is escaped, so the filter drops it unparsed.
        R"({"type":"assistant","timestamp":"2025-06-01T10:20:30Z","message":{"model":"claude-x","content":"say \"usage\""}})",
        assistant_line("", "", "2025-06-01T10:20:30Z", "\"<synthetic>\""),
        assistant_line("", "", "2025-06-01T10:20:30Z", "\"\""),
        assistant_line("", "", "2025-06-01T10:20:30Z", "7"),
        assistant_line("", "", "2025-13-01T10:20:30Z"),
        R"({"type":"assistant","message":{"model":"claude-x","usage":{}}})",
        R"({"type":"assistant","timestamp":"2025-06-01T10:20:30Z","message":{"model":"claude-x","usage":7}})",
        // Not JSON, not one object, not UTF-8, or trailing bytes after the object.
        R"({"type":"assistant","usage":)",
        R"(["usage"])",
        assistant_line("", "\"cwd\":\"\xff\",", "2025-06-01T10:20:30Z"),
        assistant_line("", "", "2025-06-01T10:20:30Z") + " x",
        // A malformed number is not brought into range.
        assistant_line("\"input_tokens\":01e400"),
    };
    for (const auto& line : cases)
        EXPECT_FALSE(transcript_line_parse(line)) << line;
}

TEST(TranscriptLine, CountsThatAreNotPositiveFiniteNumbersAreZero) {
    struct Case {
        std::string json;
        double count;
    };
    // A number too large for a double, such as 1e400, costs only its own count, while the
    // malformed 01e400 in the test above loses the whole line. Integers wider than 64 bits are
    // read as doubles, so 18446744073709551615 compares equal after rounding to 2^64. 1e-400
    // underflows to zero.
    const Case cases[] = {
        {"-3", 0}, {"\"12\"", 0}, {"null", 0}, {"0", 0}, {"12.5", 12.5}, {"1e400", 0}, {"-1e400", 0},
        {"18446744073709551615", 18446744073709551615.0}, {"123456789012345678901234567890", 1.2345678901234568e29},
        {"1e-400", 0}, {"-9223372036854775809", 0}, {"-9223372036854775808", 0},
    };
    for (const auto& c : cases) {
        // The out-of-range number sits beside an unrelated member that holds one too, inside a text.
        auto record = transcript_line_parse(
            assistant_line("\"input_tokens\":" + c.json + ",\"output_tokens\":2", "\"note\":\"1e400\","));
        // The line must survive its bad count, and the neighbouring output of 2 must come through
        // untouched.
        ASSERT_TRUE(record) << c.json;
        EXPECT_EQ(record->input, c.count) << c.json;
        EXPECT_EQ(record->output, 2) << c.json;
    }
}

TEST(TranscriptLine, CacheWritesFallBackToTheTotalOnlyWhenBothLifetimesAreZero) {
    // With both lifetimes at zero the total of 100 is booked as five-minute writes, and the
    // one-hour slot stays zero.
    auto zeros = transcript_line_parse(assistant_line(
        R"("cache_creation":{"ephemeral_5m_input_tokens":0,"ephemeral_1h_input_tokens":0},"cache_creation_input_tokens":100)"));
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->cache_write_5m, 100);
    EXPECT_EQ(zeros->cache_write_1h, 0);

    // One non-zero lifetime is enough to ignore the total: the 50 tokens by which 100 exceeds the
    // one-hour count are not booked anywhere.
    auto hour = transcript_line_parse(assistant_line(
        R"("cache_creation":{"ephemeral_5m_input_tokens":0,"ephemeral_1h_input_tokens":50},"cache_creation_input_tokens":100)"));
    ASSERT_TRUE(hour);
    EXPECT_EQ(hour->cache_write_5m, 0);
    EXPECT_EQ(hour->cache_write_1h, 50);

    // An array in place of the object counts as two zero lifetimes, so the fallback applies here
    // too.
    auto no_object = transcript_line_parse(assistant_line(R"("cache_creation":[],"cache_creation_input_tokens":9)"));
    ASSERT_TRUE(no_object);
    EXPECT_EQ(no_object->cache_write_5m, 9);
}

TEST(TranscriptLine, KeyAndModelKeyFromOptionalMembers) {
    auto bare = transcript_line_parse(
        R"({"type":"assistant","timestamp":"2025-06-01T10:20:30Z","requestId":5,"cwd":[],"message":{"model":"claude-x","usage":{"speed":"Fast"}}})");
    ASSERT_TRUE(bare);
    // The message id is absent and the request id is a number, so both halves are empty and only
    // the separator remains. Such a line is still accepted.
    EXPECT_EQ(bare->key, "|");
    EXPECT_EQ(bare->cwd, "");
    // The speed is compared with case, so "Fast" adds no suffix.
    EXPECT_EQ(bare->model, "claude-x");

    EXPECT_EQ(model_key_fast("claude-x", "fast"), "claude-x!fast");
    EXPECT_EQ(model_key_fast("claude-x", "fast "), "claude-x");
    EXPECT_EQ(model_key_fast("claude-x", std::nullopt), "claude-x");
}

TEST(UsageTimestamp, Table) {
    const std::int64_t instant = 1748773230000;  // 2025-06-01T10:20:30Z
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    // The offset is subtracted from the written time: 12:20:30+02:00 is 10:20:30Z. Offset minutes
    // are read only after a colon, so +0230 counts as two hours and the result lies 30 minutes
    // late. Unreadable offset minutes count as zero, but unreadable hours refuse the text.
    // Separators between the fields are not checked, and second 60 is accepted and runs into the
    // next minute.
    const Case cases[] = {
        {"2025-06-01T10:20:30Z", instant},
        {"2025-06-01 10:20:30", instant},
        {"2025-06-01T12:20:30.000+02:00", instant},
        {"2025-06-01T05:50:30-04:30", instant},
        {"2025-06-01T12:20:30+0200", instant},
        {"2025-06-01T12:50:30+0230", instant + 30 * 60'000},
        {"2025-06-01T10:20:30.5Z", instant + 500},
        {"2025-06-01T10:20:30.123456Z", instant + 123},
        {"2025-06-01T10:20:30.Z", instant},
        {"2025-06-01T10:20:30+2", std::nullopt},
        {"2025-06-01T10:20:30+x2:00", std::nullopt},
        {"2025-06-01T12:20:30+02:xx", instant},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-00-01T00:00:00Z", std::nullopt},
        {"2025-06-32T00:00:00Z", std::nullopt},
        {"2025-06-01T24:00:00Z", std::nullopt},
        {"2025-06-01T10:60:00Z", std::nullopt},
        {"2025-06-01T10:20:61Z", std::nullopt},
        {"2025-06-01T10:20:60Z", instant + 30'000},
        {"2025-06-01T10:20:3", std::nullopt},
        {"2025-06-0xT10:20:30Z", std::nullopt},
        {"2025/06/01_10.20.30", instant},
        // A sign and one digit fill a two-byte field; the bounds are the only check.
        {"2025-06-01T-1:20:30Z", instant - 11 * 3'600'000},
        // A character of two bytes across a field boundary.
        {"2025-06-\xc3\xa9T10:20:30Z", std::nullopt},
        {"2025-02-31T00:00:00Z", 1740960000000},  // rolls into March 3rd
        {"1969-12-31T23:59:59Z", -1000},
        {"+999-01-01T00:00:00Z", -30'641'760'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usage_timestamp_parse(c.text), c.ms) << c.text;
}

TEST(UsageTimestamp, HoursRoundDownBeforeNineteenSeventy) {
    // Plain C++ division truncates toward zero and would put -1000 ms into hour 0, together with
    // the first hour after the epoch.
    EXPECT_EQ(usage_hour_of(-1000), -1);
    EXPECT_EQ(usage_hour_of(0), 0);
    EXPECT_EQ(usage_hour_of(3'599'999), 0);
    // An exact multiple must not be lowered by one; a single millisecond earlier belongs to hour
    // -2.
    EXPECT_EQ(usage_hour_of(-3'600'000), -1);
    EXPECT_EQ(usage_hour_of(-3'600'001), -2);
}

TEST(UsageTimestamp, FractionAndCivilDays) {
    EXPECT_EQ(timestamp_fraction_ms("5"), 500);
    EXPECT_EQ(timestamp_fraction_ms("123456"), 123);
    // Digits weigh 100, 10 and 1 until the first character that is no digit: "07Z" is 0 × 100 + 7
    // × 10 = 70. Digits past the third are cut off, not rounded.
    EXPECT_EQ(timestamp_fraction_ms("07Z"), 70);
    EXPECT_EQ(timestamp_fraction_ms(""), 0);
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    // 10957 days to the start of 2000, then 31 for January and 29 for the leap February.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    // Negative years must count correctly too, with year 0 as a leap year.
    EXPECT_EQ(days_from_civil(-1, 1, 1), -719'893);
    EXPECT_EQ(days_from_civil(2024, 2, 29), 19'782);
}

TEST(TranscriptLineTrim, RemovesTrailingUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(transcript_line_trim("{} \t\r"), "{}");
    // White space of two and three bytes in a row: each pass must remove one whole character and
    // then look again at the new end.
    EXPECT_EQ(transcript_line_trim("{}\xc2\xa0\xe3\x80\x80\xe2\x80\xa9\xe2\x80\x8a\xc2\x85"), "{}");
    EXPECT_EQ(transcript_line_trim("  {}"), "  {}");
    // U+200B is no white space; a lone continuation byte is text.
    EXPECT_EQ(transcript_line_trim("{}\xe2\x80\x8b"), "{}\xe2\x80\x8b");
    // This byte also ends the two-byte character removed above; without its lead byte it must
    // stay, so trimming cannot go byte by byte.
    EXPECT_EQ(transcript_line_trim("{}\xa0"), "{}\xa0");
    // Trailing NBSP after the object is removed by the scan, so the line parses.
    auto record = transcript_line_parse(transcript_line_trim(assistant_line("") + "\xc2\xa0\r"));
    // The parser refuses trailing bytes, and JSON does not count NBSP as white space, so trimming
    // has to come first.
    EXPECT_TRUE(record);
}

}  // namespace transcript_line_test
}  // namespace

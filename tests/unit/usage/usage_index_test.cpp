// The usage index's text: compact, version 1, floats as floats, old hours dropped, and a reader
// that turns every mistyped field into its default instead of failing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/usage/usage_index.hpp"

namespace {
namespace usage_index_test {

using namespace corvanta::core;

TEST(UsageIndex, WrittenCompactWithFloatsAndOnlyRecentHours) {
    UsageFiles files;
    TranscriptState state;
    state.project = "C--work-app";
    state.cwd = "/w/app";
    state.tail = {"a|b", "|"};
    state.size = 300;
    state.mtime = -5;
    state.offset = 290;
    // One hour below the limit of 100 passed to the writer, so it is left out; hour 100 itself is
    // kept.
    state.hours[99] = {{"claude-x", {1, 1, 1, 1, 1, 1}}};
    // The slots are input, output, two cache-write counts, cache reads and calls. The models are
    // entered out of order to show that the text sorts them.
    state.hours[100] = {{"claude-y", {1500, 0.5, 0, 0, 0, 2}}, {"claude-x!fast", {1, 2, 3, 4, 5, 1}}};
    // JSON has no infinity or NaN, so both are written as null, which the reader turns back into
    // 0.
    state.hours[101] = {{"claude-x", {std::numeric_limits<double>::infinity(), NAN, 0, 0, 0, 1}}};
    files["C--work-app/5b1e.jsonl"] = state;

    EXPECT_EQ(usage_index_text(files, 100),
              R"({"version":1,"files":{"C--work-app/5b1e.jsonl":{"size":300,"mtime":-5,"offset":290,)"
              R"("project":"C--work-app","cwd":"/w/app","tail":["a|b","|"],"hours":{"100":{"claude-x!fast":)"
              R"([1.0,2.0,3.0,4.0,5.0,1.0],"claude-y":[1500.0,0.5,0.0,0.0,0.0,2.0]},"101":{"claude-x":)"
              R"([null,null,0.0,0.0,0.0,1.0]}}}}})");
}

TEST(UsageIndex, KeepFromIsThirtyTwoDaysOfWholeHoursRoundedDown) {
    // The limit is the given time minus the retention, in whole hours. One millisecond less gives
    // -1 ms, which rounds down to hour -1, not to 0.
    EXPECT_EQ(usage_index_keep_from(USAGE_RETENTION_MS), 0);
    EXPECT_EQ(usage_index_keep_from(USAGE_RETENTION_MS - 1), -1);
    EXPECT_EQ(usage_index_keep_from(USAGE_RETENTION_MS + 3'600'000), 1);
}

TEST(UsageIndex, RoundTripKeepsEveryField) {
    UsageFiles files;
    TranscriptState state;
    state.project = "p";
    state.cwd = "/c";
    state.tail = {"1|2", "3|4", "5|6", "7|8", "9|0", "a|b", "c|d", "e|f", "g|h", "i|j"};
    // The largest unsigned and the smallest signed 64-bit values would be damaged if they passed
    // through a double.
    state.size = 18446744073709551615ull;
    state.mtime = std::numeric_limits<std::int64_t>::min();
    state.offset = 7;
    state.hours[-3] = {{"m", {0.25, 1, 2, 3, 4, 5}}};
    files["p/a.jsonl"] = state;
    files["p/empty.jsonl"] = TranscriptState{};

    // The lowest possible limit keeps every hour, including the negative one.
    auto read = usage_index_read(usage_index_text(files, std::numeric_limits<std::int64_t>::min()));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    const auto& back = read->at("p/a.jsonl");
    EXPECT_EQ(back.project, "p");
    EXPECT_EQ(back.cwd, "/c");
    EXPECT_EQ(back.tail, state.tail);
    EXPECT_EQ(back.size, state.size);
    EXPECT_EQ(back.mtime, state.mtime);
    EXPECT_EQ(back.offset, 7u);
    EXPECT_EQ(back.hours, state.hours);
    EXPECT_TRUE(read->at("p/empty.jsonl").hours.empty());
}

TEST(UsageIndex, RefusedWholeWhenNotThisVersion) {
    // The version must be the integer 1: 1.0 and "1" are refused, as is a missing or non-object
    // "files".
    const char* cases[] = {
        "", "not json", "[]", R"({"files":{}})", R"({"version":1.0,"files":{}})", R"({"version":2,"files":{}})",
        R"({"version":"1","files":{}})", R"({"version":1})", R"({"version":1,"files":[]})",
    };
    for (const char* text : cases)
        EXPECT_FALSE(usage_index_read(text)) << text;
    // The brackets balance, so this is refused for its nesting depth and not for its syntax.
    std::string deep = R"({"version":1,"files":{"a":)" + std::string(300, '[') + std::string(300, ']') + "}}";
    EXPECT_FALSE(usage_index_read(deep));
}

TEST(UsageIndex, MistypedFieldsReadAsDefaults) {
    auto read = usage_index_read(
        R"({"version":1,"files":{)"
        R"("x/not-object.jsonl":7,)"
        R"("x/typed.jsonl":{"size":-1,"mtime":1.5,"offset":"9","project":3,"cwd":null,"tail":["k",4,"l"],)"
        R"("hours":{"12":{"m":[1,"2",null,4.5],"n":"x","o":[1,2,3,4,5,6,7]},"x1":{"m":[1]},"1.5":{},"+7":{"a":[1]},)"
        R"("7":{"b":[2]},"-8":[],"99999999999999999999":{"m":[1]}}},)"
        R"("x/big.jsonl":{"size":18446744073709551615,"mtime":9223372036854775808,"offset":1e3,"tail":"k","hours":[]}}})");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);

    // An entry that is no object still keeps its file name, with default state.
    const auto& none = read->at("x/not-object.jsonl");
    EXPECT_EQ(none.size, 0u);
    EXPECT_TRUE(none.hours.empty());

    const auto& typed = read->at("x/typed.jsonl");
    EXPECT_EQ(typed.size, 0u);
    EXPECT_EQ(typed.mtime, 0);
    EXPECT_EQ(typed.offset, 0u);
    EXPECT_EQ(typed.project, "");
    EXPECT_EQ(typed.cwd, "");
    // Only the mistyped key is skipped; its neighbours keep their order.
    EXPECT_EQ(typed.tail, (std::vector<std::string>{"k", "l"}));
    HourBuckets hours;
    // Short lists are filled up with zeros, mistyped slots become 0 and a seventh value is
    // ignored. Model "n" holds no list, so it is dropped.
    hours[12] = {{"m", {1, 0, 0, 4.5, 0, 0}}, {"o", {1, 2, 3, 4, 5, 6}}};
    hours[7] = {{"b", {2, 0, 0, 0, 0, 0}}};  // "7" came after "+7" and replaced it
    // An hour whose value is no object stays as an empty hour.
    hours[-8] = {};
    // Comparing the whole map also shows that the hour keys "x1", "1.5" and the one beyond 64 bits
    // were dropped.
    EXPECT_EQ(typed.hours, hours);

    const auto& big = read->at("x/big.jsonl");
    EXPECT_EQ(big.size, 18446744073709551615ull);
    // One past the signed maximum reads as 0 instead of wrapping to a negative time.
    EXPECT_EQ(big.mtime, 0);
    // 1e3 is a whole number but written as a float, so it is not taken as an offset.
    EXPECT_EQ(big.offset, 0u);
    EXPECT_TRUE(big.tail.empty());
}

TEST(UsageBucket, AddsSlotsAndCountsCalls) {
    HourBuckets hours;
    // The fields go in by position: hour 5, then the five token counts 1 to 5.
    UsageRecord record{"k", "", "claude-x", 5, 1, 2, 3, 4, 5};
    usage_bucket_add(hours, record);
    usage_bucket_add(hours, record);
    record.model = "claude-x!fast";
    usage_bucket_add(hours, record);
    // Two adds double each count, and the last slot counts the adds: 2 × {1, 2, 3, 4, 5} and 2
    // calls.
    EXPECT_EQ(hours[5]["claude-x"], (UsageBucket{2, 4, 6, 8, 10, 2}));
    EXPECT_EQ(hours[5]["claude-x!fast"], (UsageBucket{1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(hours.size(), 1u);
}

}  // namespace usage_index_test
}  // namespace

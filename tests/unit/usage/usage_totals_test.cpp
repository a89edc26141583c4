// Totals, their JSON form and the four-decimal rounding of costs.
#include <gtest/gtest.h>

#include <limits>

#include "core/usage/usage_totals.hpp"

namespace {
namespace usage_totals_test {

using corvanta::core::Json;
using corvanta::core::usage_add;
using corvanta::core::usage_cost_round;
using corvanta::core::usage_totals_json;
using corvanta::core::UsageTotals;

// Scaled to ten-thousandths, 0.00025 is 2.5 and must become 3, where round-half-to-even would give
// 2. The negative row mirrors it, so a floor(x + 0.5) would fail there with -0.0002.
TEST(UsageCostRound, HalvesGoAwayFromZero) {
    struct Case {
        double cost;
        double shown;
    };
    const Case cases[] = {
        {0.00025, 0.0003}, {0.00004, 0},      {0.00005, 0.0001}, {-0.00025, -0.0003},
        {1.23456, 1.2346}, {12.5, 12.5},      {0, 0},
    };
    // Compared exactly, without a tolerance: the result has to be the same double as the
    // four-decimal literal.
    for (const auto& c : cases)
        EXPECT_EQ(usage_cost_round(c.cost), c.shown) << c.cost;
}

TEST(UsageTotals, FiftyInputTokensOfAFiveDollarModelShowAsThreeTenThousandths) {
    UsageTotals totals;
    // The braces hold input, output, cache writes billed at 1.25 and at 2 times the input rate,
    // cache reads, then calls. 50 × 5e-6 = 0.00025, a half that rounds up to 0.0003.
    usage_add(totals, "claude-opus-4-8", {50, 0, 0, 0, 0, 1});
    EXPECT_EQ(usage_totals_json(totals)["cost"].dump(), "0.0003");
}

TEST(UsageTotals, UnpricedModelCountsTokensAndMarksCostUnknown) {
    UsageTotals totals;
    usage_add(totals, "claude-opus-4-8!fast", {1000, 200, 30, 40, 500, 2});
    usage_add(totals, "claude-opus-4-1", {100, 10, 0, 0, 0, 1});
    // Same key as the first entry, so both merge into one model row: 2000 input and 2770 tokens in
    // total.
    usage_add(totals, "claude-opus-4-8!fast", {1000, 0, 0, 0, 0, 1});
    // Equal tokens: ascending key bytes ("a" < "b").
    usage_add(totals, "b-model", {7, 0, 0, 0, 0, 1});
    // Added after b-model on purpose; keeping insertion order for equal totals would fail.
    usage_add(totals, "a-model", {0, 0, 0, 0, 7, 1});

    // fast: 2000 × 10e-6 + 200 × 50e-6 + 30 × 10e-6 × 1.25 + 40 × 10e-6 × 2 + 500 × 10e-6 × 0.1 = 0.031675
    EXPECT_EQ(usage_totals_json(totals).dump(),
              R"j({"input":2107.0,"output":210.0,"cacheWrite":70.0,"cacheRead":507.0,"total":2894.0,"calls":6.0,)j"
              R"j("cost":0.0317,"costKnown":false,"models":[)j"
              R"j({"model":"claude-opus-4-8 (fast)","total":2770.0,"cost":0.0317},)j"
              R"j({"model":"claude-opus-4-1","total":110.0,"cost":null},)j"
              R"j({"model":"a-model","total":7.0,"cost":null},)j"
              R"j({"model":"b-model","total":7.0,"cost":null}]})j");
}

TEST(UsageTotals, EmptyTotalsAndNumbersJsonCannotHold) {
    // With no unpriced model the cost is a known zero, so costKnown starts out true.
    EXPECT_EQ(usage_totals_json(UsageTotals{}).dump(),
              R"j({"input":0.0,"output":0.0,"cacheWrite":0.0,"cacheRead":0.0,"total":0.0,"calls":0.0,)j"
              R"j("cost":0.0,"costKnown":true,"models":[]})j");

    // A damaged index can hold counts of any size; they become null rather than invalid JSON.
    UsageTotals totals;
    const double huge = std::numeric_limits<double>::max();
    usage_add(totals, "claude-haiku-4-5", {huge, 0, 0, 0, 0, 1});
    // Each count alone is finite; only this second addition overflows the sum to infinity.
    usage_add(totals, "claude-haiku-4-5", {huge, 0, 0, 0, 0, 1});
    usage_add(totals, "claude-opus-5", {1, 0, 0, 0, 0, 1});
    const Json json = usage_totals_json(totals);
    EXPECT_TRUE(json["input"].is_null());
    EXPECT_TRUE(json["total"].is_null());
    // Overflow spoils only the fields it reaches; the call count still adds up to 3.
    EXPECT_EQ(json["calls"].dump(), "3.0");
    // The infinite model goes after the one with a number.
    EXPECT_EQ(json["models"][0]["model"], "claude-opus-5");
    EXPECT_TRUE(json["models"][1]["total"].is_null());
}

}  // namespace usage_totals_test
}  // namespace

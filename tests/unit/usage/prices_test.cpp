// Price lookup by model key, the cost formula's cache factors and the display label.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/usage/prices.hpp"

namespace {
namespace prices_test {

using corvanta::core::model_key_split;
using corvanta::core::model_label;
using corvanta::core::model_price;
using corvanta::core::ModelPrice;
using corvanta::core::usage_bucket_cost;
using corvanta::core::UsageBucket;

std::optional<ModelPrice> price_of_key(const std::string& key) {
    const auto parts = model_key_split(key);
    return model_price(parts.name, parts.fast);
}

TEST(ModelPrice, KeysFindTheirTableRow) {
    struct Case {
        const char* key;
        std::optional<ModelPrice> price;
    };
    const Case cases[] = {
        {"claude-opus-4-8!fast", ModelPrice{10, 50}},
        {"claude-opus-4-8", ModelPrice{5, 25}},
        {"claude-opus-4-8-20260101", ModelPrice{5, 25}},
        {"claude-opus-5!fast", ModelPrice{10, 50}},
        {"claude-opus-5", ModelPrice{5, 25}},
        {"claude-fable-5", ModelPrice{10, 50}},
        {"claude-sonnet-4-5-20250929", ModelPrice{3, 15}},
        {"claude-sonnet-4-6!fast", ModelPrice{3, 15}},  // no fast row: the main table prices it
        {"claude-haiku-4-5!fast", ModelPrice{1, 5}},
        {"claude-opus-4-1", std::nullopt},
        {"Claude-opus-4-8", std::nullopt},  // case-sensitive
        {"xclaude-opus-4-8", std::nullopt},  // a row matches only the start
        {"claude-opus-4", std::nullopt},      // shorter than every row
        {"!fast", std::nullopt},
        {"", std::nullopt},
        {"<synthetic>", std::nullopt},
        {"claude-opus-4-8!fast!fast", ModelPrice{10, 50}},  // one suffix comes off, the name still begins a row
        {"claude-opus-4-8!Fast", ModelPrice{5, 25}},        // not the fast suffix: a variant of the name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto got = price_of_key(c.key);
        ASSERT_EQ(got.has_value(), c.price.has_value());
        if (got) {
            EXPECT_EQ(got->input, c.price->input);
            EXPECT_EQ(got->output, c.price->output);
        }
    }
}

TEST(ModelPrice, CacheTokensArePricedFromTheInputPrice) {
    const ModelPrice price{5, 25};
    struct Case {
        UsageBucket bucket;
        double cost;
    };
    const Case cases[] = {
        {{1'000'000, 0, 0, 0, 0, 1}, 5},
        {{0, 1'000'000, 0, 0, 0, 1}, 25},
        {{0, 0, 1'000'000, 0, 0, 1}, 6.25},
        {{0, 0, 0, 1'000'000, 0, 1}, 10},
        {{0, 0, 0, 0, 1'000'000, 1}, 0.5},
        {{1'000'000, 1'000'000, 1'000'000, 1'000'000, 1'000'000, 99}, 46.75},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(usage_bucket_cost(c.bucket, price), c.cost);
}

TEST(ModelPrice, CostKeepsItsOrderOfOperations) {
    // Summed in another grouping these counts differ in the last bits; the report must not drift.
    const UsageBucket bucket{123'457, 98'765, 4'321, 8'765, 1'234'567, 3};
    const double pin = 3.0 / 1'000'000;
    const double pout = 15.0 / 1'000'000;
    const double expected = (((pin * 4'321) * 1.25 + (pout * 98'765 + pin * 123'457)) + (pin * 8'765) * 2) +
                            (pin * 1'234'567) * 0.1;
    EXPECT_EQ(usage_bucket_cost(bucket, {3, 15}), expected);
}

TEST(ModelLabel, FastKeysNameTheirModel) {
    EXPECT_EQ(model_label("claude-opus-5!fast"), "claude-opus-5 (fast)");
    EXPECT_EQ(model_label("claude-opus-5"), "claude-opus-5");
    EXPECT_EQ(model_label(""), "");
    EXPECT_EQ(model_label("!fast"), " (fast)");
    EXPECT_EQ(model_label("claude-x!fas"), "claude-x!fas");
}

}  // namespace prices_test
}  // namespace

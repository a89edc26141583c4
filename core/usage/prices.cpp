// The price tables match by prefix so that dated and variant model names share their family's price.
#include "core/usage/prices.hpp"

#include <array>

namespace corvanta::core {

namespace {

struct PriceRow {
    std::string_view prefix;
    ModelPrice price;
};

constexpr std::string_view fast_suffix = "!fast";

constexpr std::array fast_table{
    PriceRow{"claude-opus-5", {10, 50}},
    PriceRow{"claude-opus-4-8", {10, 50}},
};

constexpr std::array main_table{
    PriceRow{"claude-fable-5", {10, 50}},    PriceRow{"claude-mythos-5", {10, 50}},
    PriceRow{"claude-opus-5", {5, 25}},      PriceRow{"claude-opus-4-8", {5, 25}},
    PriceRow{"claude-opus-4-7", {5, 25}},    PriceRow{"claude-opus-4-6", {5, 25}},
    PriceRow{"claude-sonnet-5", {3, 15}},    PriceRow{"claude-sonnet-4-6", {3, 15}},
    PriceRow{"claude-sonnet-4-5", {3, 15}},  PriceRow{"claude-haiku-4-5", {1, 5}},
};

}  // namespace

ModelKeyParts model_key_split(std::string_view key) {
    if (key.size() >= fast_suffix.size() && key.ends_with(fast_suffix))
        return {key.substr(0, key.size() - fast_suffix.size()), true};
    return {key, false};
}

std::optional<ModelPrice> model_price(std::string_view name, bool fast) {
    // Placeholder names such as "<synthetic>" are not models that were billed.
    if (name.empty() || name.front() == '<')
        return std::nullopt;
    if (fast) {
        for (const auto& row : fast_table)
            if (name.starts_with(row.prefix))
                return row.price;
    }
    const PriceRow* best = nullptr;
    for (const auto& row : main_table)
        if (name.starts_with(row.prefix) && (best == nullptr || row.prefix.size() > best->prefix.size()))
            best = &row;
    if (best == nullptr)
        return std::nullopt;
    return best->price;
}

double usage_bucket_cost(const UsageBucket& bucket, const ModelPrice& price) {
    // The grouping is fixed so that reports agree to the last bit with those written before.
    const double pin = price.input / 1'000'000.0;
    const double pout = price.output / 1'000'000.0;
    return (((pin * bucket[2]) * 1.25 + (pout * bucket[1] + pin * bucket[0])) + (pin * bucket[3]) * 2) +
           (pin * bucket[4]) * 0.1;
}

std::string model_label(std::string_view key) {
    const auto parts = model_key_split(key);
    if (parts.fast)
        return std::string(parts.name) + " (fast)";
    return std::string(key);
}

}  // namespace corvanta::core

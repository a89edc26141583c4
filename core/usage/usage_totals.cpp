// Totals keep each model apart so that the report can show what an unpriced model used.
#include "core/usage/usage_totals.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/usage/prices.hpp"

namespace corvanta::core {

// Adds hour buckets into running totals, overall and per model, and turns those totals into JSON.
// usage_add prices each bucket by its own model key; a model without a price still adds its tokens
// but marks the cost as incomplete for good. Costs are summed unrounded, and usage_totals_json
// rounds them on the way out.
void usage_add(UsageTotals& totals, std::string_view key, const UsageBucket& bucket) {
    totals.input += bucket[0];
    totals.output += bucket[1];
    totals.cache_write += bucket[3] + bucket[2];
    totals.cache_read += bucket[4];
    totals.calls += bucket[5];

    const auto parts = model_key_split(key);
    const auto price = model_price(parts.name, parts.fast);
    const double cost = price ? usage_bucket_cost(bucket, *price) : 0;
    if (price)
        totals.cost += cost;
    else
        totals.cost_known = false;

    // The map's std::less<> allows a lookup by view, so a string is built only for a model's first
    // bucket.
    auto found = totals.models.find(key);
    if (found == totals.models.end())
        found = totals.models.emplace(std::string(key), UsageModelTotal{}).first;
    auto& model = found->second;
    // Floating-point sums can differ in the last digits with their grouping, so moving the
    // brackets may change the reported total.
    model.tokens += bucket[4] + (((bucket[1] + bucket[0]) + bucket[2]) + bucket[3]);
    if (price)
        model.cost += cost;
    else
        model.known = false;
}

double usage_totals_sum(const UsageTotals& totals) {
    return ((totals.input + totals.output) + totals.cache_write) + totals.cache_read;
}

double usage_cost_round(double cost) {
    // std::round takes halves away from zero, where nearbyint would round 2.5 to 2.
    return std::round(cost * 10'000.0) / 10'000.0;
}

Json usage_number(double value) {
    if (!std::isfinite(value))
        return nullptr;
    return value;
}

bool usage_larger_total(double a, double b) {
    if (!std::isfinite(a))
        return false;
    // Non-finite values tie with each other, which keeps the order valid for sorting: (5,
    // infinity) is true, (infinity, 5) and (NaN, infinity) are false.
    return !std::isfinite(b) || a > b;
}

Json usage_totals_json(const UsageTotals& totals) {
    std::vector<const std::pair<const std::string, UsageModelTotal>*> order;
    order.reserve(totals.models.size());
    for (const auto& entry : totals.models)
        order.push_back(&entry);
    // Models with equal tokens stay in key order.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return usage_larger_total(a->second.tokens, b->second.tokens); });

    Json models = Json::array();
    for (const auto* entry : order) {
        Json model = Json::object();
        model["model"] = model_label(entry->first);
        model["total"] = usage_number(entry->second.tokens);
        // Null for an unpriced model, while the overall cost below stays a number covering the
        // priced ones, with costKnown false.
        model["cost"] = entry->second.known ? usage_number(usage_cost_round(entry->second.cost)) : Json(nullptr);
        models.push_back(std::move(model));
    }

    Json out = Json::object();
    out["input"] = usage_number(totals.input);
    out["output"] = usage_number(totals.output);
    out["cacheWrite"] = usage_number(totals.cache_write);
    out["cacheRead"] = usage_number(totals.cache_read);
    out["total"] = usage_number(usage_totals_sum(totals));
    out["calls"] = usage_number(totals.calls);
    out["cost"] = usage_number(usage_cost_round(totals.cost));
    out["costKnown"] = totals.cost_known;
    out["models"] = std::move(models);
    return out;
}

}  // namespace corvanta::core

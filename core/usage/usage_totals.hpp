// Running token and cost totals for one slice of the usage report (a day, a project, the window).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/usage/usage_types.hpp"

namespace corvanta::core {

struct UsageModelTotal {
    double tokens = 0;
    double cost = 0;
    bool known = true;
};

struct UsageTotals {
    double input = 0;
    double output = 0;
    double cache_write = 0;  // both cache lifetimes together
    double cache_read = 0;
    double calls = 0;
    double cost = 0;
    bool cost_known = true;
    std::map<std::string, UsageModelTotal, std::less<>> models;  // by full model key
};

void usage_add(UsageTotals& totals, std::string_view key, const UsageBucket& bucket);

// ((input + output) + cacheWrite) + cacheRead
double usage_totals_sum(const UsageTotals& totals);

// Four decimals, halves away from zero.
double usage_cost_round(double cost);

// A JSON number, or null where it is not finite (JSON has no infinity).
Json usage_number(double value);

// The order of lists that put the most used first: a total JSON cannot hold (written as null) goes
// after every number, and a damaged index cannot break the sort with a NaN.
bool usage_larger_total(double a, double b);

Json usage_totals_json(const UsageTotals& totals);

}  // namespace corvanta::core

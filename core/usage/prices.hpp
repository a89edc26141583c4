// Built-in model prices and the cost of one hour bucket, so the usage report can put money beside tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/usage/usage_types.hpp"

namespace corvanta::core {

// Per million tokens; cache reads and writes are priced from the input price.
struct ModelPrice {
    double input = 0;
    double output = 0;
};

// A model key is the logged model name, with "!fast" appended for the fast speed.
struct ModelKeyParts {
    std::string_view name;
    bool fast = false;
};

ModelKeyParts model_key_split(std::string_view key);
std::optional<ModelPrice> model_price(std::string_view name, bool fast);
double usage_bucket_cost(const UsageBucket& bucket, const ModelPrice& price);
std::string model_label(std::string_view key);

}  // namespace corvanta::core

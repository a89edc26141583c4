// Filling a plan's placeholders before it is opened, or naming the ones that still need a value.
#pragma once

#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

// `text` with every "{{name}}" whose name `values` holds as text replaced by that text, untrimmed;
// anything else stays as it is, character by character.
std::string plan_fill(std::string_view text, const Json& values);

// The answer of plan_prepare for a payload {plan, values}: {ok: true, args: {tiles, workspace?,
// columns?}}, {ok: false, missing: [names]} or {ok: false, error}.
Json plan_prepare(const Json& payload);

}  // namespace corvanta::core

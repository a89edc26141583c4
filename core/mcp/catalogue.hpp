// The thirty-eight built-in tools the tool server offers the agents: names, descriptions and
// input schemas, held as one JSON text.
#pragma once

#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// The catalogue in its order, parsed afresh at every call; a failure when the text does not parse.
Result<std::vector<Json>> mcp_tools_builtin();

}  // namespace corvanta::core

// The reply of a command that changes an agent's configuration: what happened and how things
// stand now, for the page to show without asking again.
#pragma once

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// {"ok": true, "status": the value} — `status` is then dropped — or
// {"ok": false, "error": the text, "status": `status`}.
Json integration_result_own(const Result<Json>& result, const Json& status);

// The same shape for the MCP manager's commands, whose status is the servers panel.
inline Json integration_result(const Result<Json>& result, const Json& status) {
    return integration_result_own(result, status);
}

}  // namespace corvanta::core

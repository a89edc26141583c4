/*
 * Builds the reply object, taking the status from the result on success and from the caller's
 * fallback, beside the error, on failure.
 */
#include "core/servers/integration_result.hpp"

namespace corvanta::core {

Json integration_result_own(const Result<Json>& result, const Json& status) {
    Json reply = Json::object();
    if (result) {
        reply["ok"] = true;
        reply["status"] = result.value();
    } else {
        reply["ok"] = false;
        reply["error"] = result.error();
        reply["status"] = status;
    }
    return reply;
}

}  // namespace corvanta::core

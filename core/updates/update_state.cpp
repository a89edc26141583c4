/*
 * Turns an UpdateState into its status object, with the phase written as a lower-case word.
 */
#include "core/updates/update_state.hpp"

namespace corvanta::core {

std::string_view update_phase_name(UpdatePhase phase) {
    switch (phase) {
    case UpdatePhase::Idle: return "idle";
    case UpdatePhase::Checking: return "checking";
    case UpdatePhase::Downloading: return "downloading";
    case UpdatePhase::Ready: return "ready";
    case UpdatePhase::Error: return "error";
    }
    return "idle";
}

Json update_status_json(const UpdateState& state) {
    Json status = Json::object();
    status["state"] = std::string(update_phase_name(state.phase));
    status["current"] = state.current;
    // Null until a version has been offered, so the member is present either way.
    status["version"] = state.version ? Json(*state.version) : Json(nullptr);
    status["percent"] = state.percent;
    status["message"] = state.message;
    return status;
}

}  // namespace corvanta::core

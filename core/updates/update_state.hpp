// What the updater knows during a run, and the status object the windows and the menu are shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

enum class UpdatePhase { Idle, Checking, Downloading, Ready, Error };

std::string_view update_phase_name(UpdatePhase phase);

struct UpdateState {
    std::string current;
    UpdatePhase phase = UpdatePhase::Idle;
    std::uint8_t percent = 0;        // 0 when a download starts, 100 once staged, nothing between
    std::optional<std::string> version;  // what the last manifest offered
    std::string message;             // the reason of the last failure
    std::optional<std::string> staged;   // the staged package's path, this run only
    std::string staged_digest;           // its signed SHA-256, checked again before it is installed
};

// {"state", "current", "version", "percent", "message"} in that order; the staged path stays out.
Json update_status_json(const UpdateState& state);

}  // namespace corvanta::core

// The human's answer to a permission ask: which decisions there are and the answer each writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

enum class PermitDecision { Deny, Always, Allow };

// Exactly "deny", "always" or "allow"; anything else fails "unknown decision {}".
Result<PermitDecision> permit_decision_parse(std::string_view decision);

// "no pending ask {}": an answer for a request the agent is not waiting on is never written.
std::string chat_no_pending_ask_text(std::string_view request_id);

// The answer object (not yet wrapped in its control response) for an ask whose stored input is
// `input`. Deny carries `message`, else the default denial; always carries `suggestion` (null
// makes it an allow); the host passes only a suggestion the agent offered for that ask
// (permission_choice_offered).
Json chat_permit_answer(PermitDecision decision, Json input, const Json* suggestion,
                        const std::optional<std::string>& message);

}  // namespace corvanta::core

// Decisions are matched exactly: a near miss must never be read as a yes.
#include "core/chat/permit.hpp"

#include <fmt/format.h>

#include "core/chat/lines.hpp"

namespace corvanta::core {

// Reads the decision word and builds the answer for it. permit_decision_parse matches case and
// spacing exactly, so "Allow" fails, and chat_permit_answer then returns a bare answer that still
// needs chat_control_response around it.
Result<PermitDecision> permit_decision_parse(std::string_view decision) {
    if (decision == "deny")
        return PermitDecision::Deny;
    if (decision == "always")
        return PermitDecision::Always;
    if (decision == "allow")
        return PermitDecision::Allow;
    return fail(fmt::format("unknown decision {}", decision));
}

std::string chat_no_pending_ask_text(std::string_view request_id) {
    return fmt::format("no pending ask {}", request_id);
}

Json chat_permit_answer(PermitDecision decision, Json input, const Json* suggestion,
                        const std::optional<std::string>& message) {
    switch (decision) {
    case PermitDecision::Deny: {
        Json answer = Json::object();
        answer["behavior"] = "deny";
        // The standard text is used only when no message is given; a present but empty one is sent
        // as it is.
        answer["message"] = message ? *message : std::string(chat_denial_text);
        return answer;
    }
    case PermitDecision::Always:
        if (suggestion)
            return chat_always_answer(std::move(input), *suggestion);
        // Without a suggestion there is nothing lasting to grant, so "always" becomes a plain
        // allow for this one request.
        break;
    case PermitDecision::Allow:
        break;
    }
    return chat_allow_answer(std::move(input));
}

}  // namespace corvanta::core

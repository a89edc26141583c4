// The lines the host writes to the agent's standard input: one JSON object each, written compact
// with its keys in this order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

// The deny message when the human presses Deny without a message of their own.
inline constexpr std::string_view chat_denial_text = "the human declined this in Corvanta";

// The deny message for every ask still open when its chat closes.
inline constexpr std::string_view chat_closed_text = "the chat tile was closed";

// The request id of the first control request, which starts the stream.
inline constexpr std::string_view chat_initialize_id = "init-1";

struct ChatImage {
    std::string base64;
    std::string media_type;
};

// {"type":"control_request","request_id":"init-1","request":{"subtype":"initialize"}}
Json chat_initialize_request();

// A user turn: one image block per image, in order, then exactly one text block (also when empty).
// The images are moved into the line: a turn may carry several megabytes.
Json chat_user_turn(std::vector<ChatImage> images, std::string text);

// The interrupt request "int-{n}", n being the chat's interrupt count after this one.
Json chat_interrupt_request(std::uint64_t n);

// {"type":"control_response","response":{"subtype":"success","request_id":…,"response":answer}}
Json chat_control_response(std::string_view request_id, Json answer);

// {"behavior":"allow","updatedInput":input}
Json chat_allow_answer(Json input);

// {"behavior":"allow","updatedInput":input,"updatedPermissions":[suggestion]}
Json chat_always_answer(Json input, Json suggestion);

// The control response for `request_id` carrying {"behavior":"deny","message":message}.
Json chat_deny_answer(std::string_view request_id, std::string_view message);

}  // namespace corvanta::core

// What a chat tile is told, one frame per line the agent writes: the frame records and the JSON
// object the page receives, `kind` first and then each member in a fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/json.hpp"
#include "core/chat/ask.hpp"

namespace corvanta::core {

struct ChatTool {
    std::string id;
    std::string name;
    Json input;  // null when the agent sent none
};

struct ChatCost {
    double usd = 0;
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_read_tokens = 0;
    std::uint64_t cache_write_tokens = 0;
    std::uint64_t num_turns = 0;
};

// "ready": the agent has started; its own session id is what a restored tile resumes.
struct ChatReadyFrame {
    std::string session_id;
    std::vector<std::string> tools;
    std::optional<std::string> permission_mode;
};

// "delta": streamed text, forwarded token by token.
struct ChatDeltaFrame {
    std::string text;
};

// "toolDelta": a fragment of a tool call's arguments as they stream.
struct ChatToolDeltaFrame {
    std::string partial_json;
};

// "assistant": the settled message that replaces the streamed copy.
struct ChatAssistantFrame {
    std::string text;
    std::vector<ChatTool> tools;
};

// "toolResult"
struct ChatToolResultFrame {
    std::string tool_use_id;
    std::string content;
    bool is_error = false;
};

// "rateLimit"
struct ChatRateLimitFrame {
    std::string window;
    std::string status;
    std::optional<std::int64_t> resets_at;
};

// "done": the end of a turn.
struct ChatDoneFrame {
    ChatCost cost;
    std::optional<std::string> stop_reason;
    bool is_error = false;
};

// A "permission" frame is the ask itself (core/chat/ask.hpp).
using ChatFrame = std::variant<ChatReadyFrame, ChatDeltaFrame, ChatToolDeltaFrame, ChatAssistantFrame,
                               ChatToolResultFrame, ChatAsk, ChatRateLimitFrame, ChatDoneFrame>;

// "ready", "delta", "toolDelta", "assistant", "toolResult", "permission", "rateLimit" or "done".
const char* chat_frame_kind(const ChatFrame& frame);

// {"kind": …, then the frame's members}; what the page gets as the event's `frame`.
Json chat_frame_json(const ChatFrame& frame);

}  // namespace corvanta::core

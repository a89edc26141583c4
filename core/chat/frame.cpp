// The JSON form of a frame: the page draws from `kind`, and the members keep one order so that a
// frame reads the same in a log, a test and the page.
#include "core/chat/frame.hpp"

#include <type_traits>

namespace corvanta::core {

namespace {

// Turns a ChatFrame into the JSON object for the page. chat_frame_json writes `kind` first, taken
// from the KindOf visitor, then lets MembersOf add the members of whichever record the variant
// holds. Both visitors need an overload for each type in ChatFrame, so a new frame type does not
// compile until both handle it. The order of the assignments is the order of the keys, and absent
// optional values are written as null so that their keys stay present.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Starting from Json::array() makes an empty list come out as [] and not as null.
Json tools_json(const std::vector<ChatTool>& tools) {
    Json list = Json::array();
    for (const auto& tool : tools)
        list.push_back(Json{{"id", tool.id}, {"name", tool.name}, {"input", tool.input}});
    return list;
}

Json choices_json(const std::vector<PermissionChoice>& choices) {
    Json list = Json::array();
    for (const auto& choice : choices)
        list.push_back(Json{{"label", choice.label}, {"payload", choice.payload}});
    return list;
}

Json cost_json(const ChatCost& cost) {
    return Json{{"usd", cost.usd},
                {"inputTokens", cost.input_tokens},
                {"outputTokens", cost.output_tokens},
                {"cacheReadTokens", cost.cache_read_tokens},
                {"cacheWriteTokens", cost.cache_write_tokens},
                {"numTurns", cost.num_turns}};
}

// The names returned are string literals, so the pointer stays valid after the frame is gone.
struct KindOf {
    const char* operator()(const ChatReadyFrame&) const { return "ready"; }
    const char* operator()(const ChatDeltaFrame&) const { return "delta"; }
    const char* operator()(const ChatToolDeltaFrame&) const { return "toolDelta"; }
    const char* operator()(const ChatAssistantFrame&) const { return "assistant"; }
    const char* operator()(const ChatToolResultFrame&) const { return "toolResult"; }
    const char* operator()(const ChatAsk&) const { return "permission"; }
    const char* operator()(const ChatRateLimitFrame&) const { return "rateLimit"; }
    const char* operator()(const ChatDoneFrame&) const { return "done"; }
};

struct MembersOf {
    // The visitor writes into the caller's object through this reference. Its operators can be
    // const because constness does not extend to what a reference refers to.
    Json& out;

    void operator()(const ChatReadyFrame& frame) const {
        out["sessionId"] = frame.session_id;
        out["tools"] = frame.tools;
        out["permissionMode"] = optional_text(frame.permission_mode);
    }
    void operator()(const ChatDeltaFrame& frame) const { out["text"] = frame.text; }
    // The fragment stays a string, since a piece of streamed arguments such as {"pa need not be
    // valid JSON by itself.
    void operator()(const ChatToolDeltaFrame& frame) const { out["partialJson"] = frame.partial_json; }
    void operator()(const ChatAssistantFrame& frame) const {
        out["text"] = frame.text;
        out["tools"] = tools_json(frame.tools);
    }
    void operator()(const ChatToolResultFrame& frame) const {
        out["toolUseId"] = frame.tool_use_id;
        out["content"] = frame.content;
        out["isError"] = frame.is_error;
    }
    void operator()(const ChatAsk& ask) const {
        out["requestId"] = ask.request_id;
        out["toolUseId"] = optional_text(ask.tool_use_id);
        out["toolName"] = ask.tool_name;
        out["displayName"] = ask.display_name;
        out["summary"] = ask.summary;
        out["input"] = ask.input;
        out["blockedPath"] = optional_text(ask.blocked_path);
        out["choices"] = choices_json(ask.choices);
    }
    void operator()(const ChatRateLimitFrame& frame) const {
        out["window"] = frame.window;
        out["status"] = frame.status;
        // Both arms are spelled as Json because the conditional needs one common type for a number
        // and a null.
        out["resetsAt"] = frame.resets_at ? Json(*frame.resets_at) : Json(nullptr);
    }
    void operator()(const ChatDoneFrame& frame) const {
        out["cost"] = cost_json(frame.cost);
        out["stopReason"] = optional_text(frame.stop_reason);
        out["isError"] = frame.is_error;
    }
};

}  // namespace

const char* chat_frame_kind(const ChatFrame& frame) { return std::visit(KindOf{}, frame); }

Json chat_frame_json(const ChatFrame& frame) {
    Json out = Json::object();
    out["kind"] = chat_frame_kind(frame);
    // This must follow the `kind` assignment, since the visitor adds its keys after those already
    // in the object.
    std::visit(MembersOf{out}, frame);
    return out;
}

}  // namespace corvanta::core

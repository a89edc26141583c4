// The agent's stream is read by type; anything it sends that the tile does not draw (its replies
// to our own control requests among them) makes no frame and is dropped without a word.
#include "core/chat/frame_parse.hpp"

#include <cstdint>
#include <limits>

#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Reads one line of agent output into at most one frame. chat_frame_parse trims the line, checks
// its depth, parses it and picks a builder by the top-level "type"; the builder checks the nested
// shape and copies what it needs into a frame record. The small readers at the top turn a missing
// key or a wrong type into null, an empty string, false, zero or no value, so builders can chain
// lookups without throwing. Some builders return nothing for an unexpected shape, while the
// assistant, result and rate limit ones return a frame with defaults.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Takes a pointer that may be null, so the result of member can be passed straight in.
bool is_string(const Json* value, std::string_view expected) {
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

std::string text_or_empty(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> optional_text(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

bool flag_or_false(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// A count is only ever a non-negative integer token: 2.5, -5 and 1e3 count as nothing.
std::uint64_t count_or_zero(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    // The integer test is true for both signed and unsigned storage. A number with a fraction or
    // exponent, or too large for 64 bits, is held as floating point and gives 0.
    if (!value || !value->is_number_integer())
        return 0;
    // Unsigned values are read first and as such, because going through int64_t would spoil counts
    // above 9223372036854775807.
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>();
    const auto signed_value = value->get<std::int64_t>();
    return signed_value < 0 ? 0 : static_cast<std::uint64_t>(signed_value);
}

std::optional<std::int64_t> signed_integer(const Json* value) {
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto unsigned_value = value->get<std::uint64_t>();
        // The bound is checked before the cast: 9223372036854775807 passes, while
        // 9223372036854775808 does not fit and gives no value. Negative numbers are stored as
        // signed and skip this branch.
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsigned_value);
    }
    return value->get<std::int64_t>();
}

std::optional<ChatFrame> ready_frame(const Json& line) {
    // Other "system" lines carry no start of session, so only the "init" subtype makes a ready
    // frame.
    if (!is_string(member(line, "subtype"), "init"))
        return std::nullopt;
    ChatReadyFrame frame;
    frame.session_id = text_or_empty(line, "session_id");
    if (const Json* tools = member(line, "tools"))
        frame.tools = json_string_list(*tools);
    frame.permission_mode = optional_text(line, "permissionMode");
    return frame;
}

std::optional<ChatFrame> delta_frame(const Json& line) {
    const Json* event = member(line, "event");
    // Two types must match: the event's own and, further down, that of the delta inside it. A
    // delta of another type makes no frame.
    if (!event || !is_string(member(*event, "type"), "content_block_delta"))
        return std::nullopt;
    const Json* delta = member(*event, "delta");
    if (!delta)
        return std::nullopt;
    const Json* type = member(*delta, "type");
    if (is_string(type, "text_delta"))
        return ChatDeltaFrame{text_or_empty(*delta, "text")};
    if (is_string(type, "input_json_delta"))
        return ChatToolDeltaFrame{text_or_empty(*delta, "partial_json")};
    return std::nullopt;
}

// An assistant line makes a frame even when its content is missing or not an array; the frame is
// then empty.
ChatFrame assistant_frame(const Json& line) {
    ChatAssistantFrame frame;
    const Json* message = member(line, "message");
    const Json* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array())
        return frame;
    for (const auto& item : *content) {
        const Json* type = member(item, "type");
        if (is_string(type, "text")) {
            // Text blocks are joined with nothing between them, so "Hel" and "lo" give "Hello".
            // Tool calls go to their own list, so their place among the text is not kept.
            if (const Json* text = member(item, "text"); text && text->is_string())
                frame.text += text->get_ref<const std::string&>();
        } else if (is_string(type, "tool_use")) {
            const Json* input = member(item, "input");
            frame.tools.push_back(
                ChatTool{text_or_empty(item, "id"), text_or_empty(item, "name"), input ? *input : Json(nullptr)});
        }
    }
    return frame;
}

std::string tool_result_content(const Json& item) {
    const Json* content = member(item, "content");
    if (!content)
        return {};
    if (content->is_string())
        return content->get<std::string>();
    // Items without a string `text` add neither text nor a line break, so "a", an image and "b"
    // give two lines.
    if (content->is_array()) {
        std::string joined;
        bool first = true;
        for (const auto& text : chat_text_blocks(*content)) {
            // The flag marks the first item even when its text is empty: "" and "b" give a line
            // break and then "b", which a test for an empty `joined` would lose.
            if (!first)
                joined += '\n';
            joined += text;
            first = false;
        }
        return joined;
    }
    // Content of another kind is shown as its compact JSON text, an explicit null as "null".
    return content->dump();
}

std::optional<ChatFrame> tool_result_frame(const Json& line) {
    const Json* message = member(line, "message");
    const Json* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array())
        return std::nullopt;
    for (const auto& item : *content) {
        // A user line can hold other blocks, or plain text in place of an array; without a
        // tool_result item it makes no frame.
        if (!is_string(member(item, "type"), "tool_result"))
            continue;
        return ChatToolResultFrame{text_or_empty(item, "tool_use_id"), tool_result_content(item),
                                   flag_or_false(item, "is_error")};
    }
    return std::nullopt;
}

ChatFrame done_frame(const Json& line) {
    ChatDoneFrame frame;
    // Accepts integers as well as fractions, so a cost written as 0 is read too. Otherwise the
    // record's default of 0 stays.
    if (const Json* usd = member(line, "total_cost_usd"); usd && usd->is_number())
        frame.cost.usd = usd->get<double>();
    if (const Json* usage = member(line, "usage")) {
        frame.cost.input_tokens = count_or_zero(*usage, "input_tokens");
        frame.cost.output_tokens = count_or_zero(*usage, "output_tokens");
        frame.cost.cache_read_tokens = count_or_zero(*usage, "cache_read_input_tokens");
        frame.cost.cache_write_tokens = count_or_zero(*usage, "cache_creation_input_tokens");
    }
    // The turn count lies beside `usage` on the line, not in it, so it is read even when `usage`
    // is absent.
    frame.cost.num_turns = count_or_zero(line, "num_turns");
    frame.stop_reason = optional_text(line, "stop_reason");
    frame.is_error = flag_or_false(line, "is_error");
    return frame;
}

std::optional<ChatFrame> permission_frame(const Json& line) {
    const Json* request = member(line, "request");
    const Json* request_id = member(line, "request_id");
    // The id's type is tested here because get_ref below throws when the value is not a string.
    if (!request || !is_string(member(*request, "subtype"), "can_use_tool") || !request_id ||
        !request_id->is_string())
        return std::nullopt;
    // The ask is moved into the frame, which spares a copy of its input and suggestion payloads.
    if (auto ask = chat_ask_parse(request_id->get_ref<const std::string&>(), *request))
        return std::move(*ask);
    return std::nullopt;
}

ChatFrame rate_limit_frame(const Json& line) {
    static const Json empty = Json::object();
    const Json* found = member(line, "rate_limit_info");
    // Both arms are named objects, so `info` binds to one of them without a copy. The shared empty
    // object gives empty strings and no reset time.
    const Json& info = found && found->is_object() ? *found : empty;
    return ChatRateLimitFrame{text_or_empty(info, "rateLimitType"), text_or_empty(info, "status"),
                              signed_integer(member(info, "resetsAt"))};
}

}  // namespace

std::optional<ChatFrame> chat_frame_parse(std::string_view line) {
    line = unicode_trim(line);
    // Whatever makes a frame is written out again, and the writer recurses.
    if (line.empty() || json_depth(line) > json_depth_limit)
        return std::nullopt;
    // With exceptions turned off, bad JSON gives a discarded value. That is not an object, so the
    // type lookup below returns null and the line is dropped.
    const Json parsed = Json::parse(line, nullptr, false);
    const Json* type = member(parsed, "type");
    if (!type || !type->is_string())
        return std::nullopt;
    // `name` refers into `parsed`, which ends with this call. The builders therefore copy their
    // strings and values into the frame and keep no pointers.
    const auto& name = type->get_ref<const std::string&>();
    if (name == "system")
        return ready_frame(parsed);
    if (name == "stream_event")
        return delta_frame(parsed);
    if (name == "assistant")
        return assistant_frame(parsed);
    if (name == "user")
        return tool_result_frame(parsed);
    if (name == "result")
        return done_frame(parsed);
    if (name == "control_request")
        return permission_frame(parsed);
    if (name == "rate_limit_event")
        return rate_limit_frame(parsed);
    return std::nullopt;
}

// Tests only `text` and not the item's type, so any object with a string `text` counts. Input that
// is not an array gives an empty list.
std::vector<std::string> chat_text_blocks(const Json& items) {
    std::vector<std::string> texts;
    if (!items.is_array())
        return texts;
    for (const auto& item : items)
        if (const Json* text = member(item, "text"); text && text->is_string())
            texts.push_back(text->get<std::string>());
    return texts;
}

// Items of other types are left out, not converted: ["a", 1, "b"] gives "a" and "b".
std::vector<std::string> json_string_list(const Json& items) {
    std::vector<std::string> strings;
    if (!items.is_array())
        return strings;
    for (const auto& item : items)
        if (item.is_string())
            strings.push_back(item.get<std::string>());
    return strings;
}

}  // namespace corvanta::core

// The hook event table and the rules around it. Bodies arrive parsed, so their strings are UTF-8.
#include "core/hooks/hook_report.hpp"

#include "core/base/ascii.hpp"
#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

constexpr std::size_t k_note_limit = 160;
constexpr std::size_t k_reason_limit = 40;

// Expects an object, which hook_event_read and hook_port_file_read establish first. The pointer is
// borrowed and lasts only as long as the object.
const Json* member(const Json& object, const char* name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// An empty string counts as absent, so the search for a failure reason moves on to the next key.
std::optional<std::string> nonempty_string(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty())
        return std::nullopt;
    return value->get<std::string>();
}

// The first `limit` characters of the text.
std::string chars_first(std::string_view text, std::size_t limit) {
    // Steps over whole UTF-8 sequences, so the cut never falls inside a character and the result
    // can be longer than `limit` bytes.
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < limit; ++count)
        at += utf8_step(text, at).length;
    return std::string(text.substr(0, at));
}

HookEvent report(std::string state, std::optional<std::string> detail, std::optional<std::string> note) {
    return HookEvent{HookEvent::Kind::Report, HookReport{std::move(state), std::move(detail), std::move(note)}};
}

}  // namespace

// The event name alone picks the branch. A missing name, an unknown one and a body that is no
// object all give the same default HookEvent, so malformed input needs no separate error path.
HookEvent hook_event_read(const Json& body) {
    if (!body.is_object())
        return {};
    const Json* name_value = member(body, "hook_event_name");
    if (name_value == nullptr || !name_value->is_string())
        return {};
    const std::string& name = name_value->get_ref<const std::string&>();
    if (name == "SessionStart")
        return report("idle", std::nullopt, std::nullopt);
    if (name == "UserPromptSubmit")
        return report("working", std::nullopt, std::nullopt);
    if (name == "Stop")
        return report("done", std::nullopt, hook_text_clip(member(body, "last_assistant_message")));
    if (name == "StopFailure") {
        // Stays as the detail when none of the keys holds text. The first non-empty one wins, in
        // the order listed: an empty "reason" beside an "error" of "rate_limit" gives
        // "rate_limit".
        std::string reason = "error";
        // Claude Code itself names the failure in "error" ("rate_limit", "invalid_request").
        for (const char* key : {"reason", "failure_reason", "stop_reason", "error"}) {
            if (auto found = nonempty_string(body, key)) {
                reason = chars_first(*found, k_reason_limit);
                break;
            }
        }
        return report("awaiting", std::move(reason), hook_text_clip(member(body, "message")));
    }
    if (name == "Notification") {
        const Json* type = member(body, "notification_type");
        if (type == nullptr || !type->is_string())
            return {};
        // Both prompts wait for the user and differ only in the detail. Other notification types
        // give the default event.
        if (*type == "permission_prompt")
            return report("awaiting", "permission", hook_text_clip(member(body, "message")));
        if (*type == "idle_prompt")
            return report("awaiting", "idle", hook_text_clip(member(body, "message")));
        return {};
    }
    if (name == "PermissionRequest") {
        std::optional<std::string> note;
        if (auto tool = nonempty_string(body, "tool_name"))
            note = *tool + " wants permission";
        return report("awaiting", "permission", std::move(note));
    }
    if (name == "SessionEnd")
        return HookEvent{HookEvent::Kind::Removal, {}};
    return {};
}

// Size and depth are measured on the raw text, before parsing builds anything from it. With
// exceptions turned off, parse returns a discarded value for bad JSON; that is no object, so
// hook_event_read answers with the default event.
HookEvent hook_body_read(std::string_view body) {
    if (body.size() > hook_body_limit || json_depth(body) > json_depth_limit)
        return {};
    return hook_event_read(Json::parse(body, nullptr, false));
}

// `since` marks when the present state and detail began, `at` the latest report. The note is not
// compared: awaiting/permission at 100 and again at 130 with another note gives since 100 and at
// 130; a change of detail to idle at 150 moves both to 150. Without a previous status both are
// `now`.
HookStatus hook_status_next(const std::optional<HookStatus>& previous, const HookReport& report, std::uint64_t now) {
    const bool changed = !previous || previous->state != report.state || previous->detail != report.detail;
    return HookStatus{report.state, report.detail, report.note, changed ? now : previous->since, now};
}

// Collapses each run of white space to one space and limits the result to 160 characters, counted
// after the collapsing. Text that is only white space gives nothing, like a missing value.
std::optional<std::string> hook_text_clip(const Json* value) {
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    std::string joined;
    std::size_t chars = 0;
    bool gap = false;
    // One character past the limit is enough to know the text is cut.
    for (std::size_t at = 0; at < text.size() && chars <= k_note_limit;) {
        const Utf8Step step = utf8_step(text, at);
        if (unicode_space(step.code)) {
            // White space before the first visible character is ignored, and a gap at the end is
            // never written, because the space is added only in front of the next visible
            // character.
            gap = !joined.empty();
        } else {
            if (gap) {
                joined += ' ';
                ++chars;
                gap = false;
            }
            joined.append(text, at, step.length);
            ++chars;
        }
        at += step.length;
    }
    if (joined.empty())
        return std::nullopt;
    if (chars <= k_note_limit)
        return joined;
    // The ellipsis takes one place of the limit: 160 characters are returned whole, while longer
    // text becomes 159 and the ellipsis.
    return chars_first(joined, k_note_limit - 1) + "\u2026";
}

Json hook_status_json(const HookStatus& status) {
    const auto optional = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
    return Json{{"state", status.state},
                {"detail", optional(status.detail)},
                {"note", optional(status.note)},
                {"since", status.since},
                {"at", status.at}};
}

// One character outside printable ASCII and tab empties the whole value; nothing is dropped from
// the middle, so a caller never gets an altered header.
std::string hook_header_ascii(std::optional<std::string_view> value) {
    if (!value)
        return {};
    for (char c : *value)
        if (!((c >= 0x20 && c <= 0x7E) || c == '\t'))
            return {};
    return std::string(*value);
}

// Accepts a small "t" followed by at least one digit, with blanks around it removed: " t12 " gives
// "t12", while "t", "T1" and "12" give nothing.
std::optional<std::string> hook_tile_id(std::string_view header) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!header.empty() && space(header.front()))
        header.remove_prefix(1);
    while (!header.empty() && space(header.back()))
        header.remove_suffix(1);
    if (header.size() < 2 || header[0] != 't')
        return std::nullopt;
    for (char c : header.substr(1))
        if (!ascii_digit(c))
            return std::nullopt;
    return std::string(header);
}

// The whole header must match, with either no port or exactly this one: for port 5000,
// "LOCALHOST:5000" passes and "localhost:5001" does not. A request without the header is refused.
bool hook_host_allowed(std::optional<std::string_view> host, std::uint16_t port) {
    if (!host)
        return false;
    const std::string with_port = ":" + std::to_string(port);
    for (std::string_view name : {"127.0.0.1", "localhost"}) {
        if (ascii_equal_folded(*host, name) || ascii_equal_folded(*host, std::string(name) + with_port))
            return true;
    }
    return false;
}

// Brings the saved port to the front by a swap, so the one it displaces takes its place: 1, 2, 3,
// 4 with 3 saved becomes 3, 2, 1, 4. A saved port not in the list changes nothing, so no port is
// ever added.
std::vector<std::uint16_t> hook_port_order(std::vector<std::uint16_t> ports, std::optional<std::uint16_t> saved) {
    if (!saved || ports.empty())
        return ports;
    for (std::size_t at = 1; at < ports.size(); ++at) {
        if (ports[at] == *saved) {
            std::swap(ports[0], ports[at]);
            break;
        }
    }
    return ports;
}

std::optional<HookPortFile> hook_port_file_read(std::string_view text) {
    if (json_depth(text) > json_depth_limit)
        return std::nullopt;
    const Json file = Json::parse(text, nullptr, false);
    if (!file.is_object())
        return std::nullopt;
    const Json* token = member(file, "token");
    // Without a token of at least 32 bytes the whole file counts as unreadable, whatever port it
    // holds.
    if (token == nullptr || !token->is_string() || token->get_ref<const std::string&>().size() < 32)
        return std::nullopt;
    HookPortFile read{token->get<std::string>(), std::nullopt};
    // Unlike the token, the port may be missing: null, zero, a negative number or a fraction
    // leaves it unset and the token still usable.
    if (const Json* port = member(file, "port"); port != nullptr) {
        std::optional<std::uint64_t> number;
        if (port->is_number_unsigned())
            number = port->get<std::uint64_t>();
        else if (port->is_number_integer() && port->get<std::int64_t>() >= 0)
            number = static_cast<std::uint64_t>(port->get<std::int64_t>());
        if (number && *number % 65536 != 0)
            read.port = static_cast<std::uint16_t>(*number % 65536);
    }
    return read;
}

// An unset port is written as null, which hook_port_file_read takes as no port, so the pair
// survives a round trip.
std::string hook_port_file_text(const std::string& token, std::optional<std::uint16_t> port) {
    return Json{{"token", token}, {"port", port ? Json(*port) : Json(nullptr)}}.dump(2);
}

}  // namespace corvanta::core

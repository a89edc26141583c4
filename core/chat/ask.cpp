// Turning the agent's "can_use_tool" request into a card: the headline, and a short label for each
// suggestion the agent offers to stop asking.
#include "core/chat/ask.hpp"

#include <fmt/format.h>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Turns a permission request in JSON into a ChatAsk, and matches a suggestion that comes back
// against those stored in it. chat_ask_parse reads the request and hands each suggestion to
// permission_choice_label, which picks a label helper by the suggestion's type and pairs the label
// with the whole object. permission_choice_offered later compares a returned object with those
// payloads through same_value. Lookups go through member and string_member, where null stands for
// a missing key, a wrong type or a parent that is not an object, so odd input leads to a fallback
// or to no result.
inline constexpr std::size_t k_summary_chars = 120;
inline constexpr std::size_t k_rule_chars = 48;

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The pointer leads into `object` and nothing is copied, so it must not outlive that object.
const std::string* string_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The last folder name of a path in either spelling, "C:\work\app\" giving "app".
std::string last_folder_name(const std::string& path) {
    std::size_t end = path.size();
    // `end` is one past the name being tried. For "C:\work\app\" it starts at 12, the separator at
    // 11 leaves an empty name, so `end` becomes 11; the next separator is at 7 and characters 8 to
    // 10 give "app".
    while (end > 0) {
        const std::size_t start = path.find_last_of("/\\", end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (from < end)
            return path.substr(from, end - from);
        if (start == std::string::npos)
            break;
        end = start;
    }
    // A path that is empty or holds only separators has no folder name and is shown as it is, "/"
    // giving "/".
    return path;
}

std::optional<std::string> directories_label(const Json& suggestion) {
    const Json* directories = member(suggestion, "directories");
    if (!directories || !directories->is_array() || directories->empty() || !directories->front().is_string())
        return std::nullopt;
    return fmt::format("Always allow in {}", last_folder_name(directories->front().get<std::string>()));
}

std::optional<std::string> rules_label(const Json& suggestion) {
    const Json* rules = member(suggestion, "rules");
    if (!rules || !rules->is_array() || rules->empty())
        return std::nullopt;
    const Json& rule = rules->front();
    if (const std::string* content = string_member(rule, "ruleContent")) {
        // A view is narrowed here, not the string, so the suggestion keeps its full rule while the
        // label loses the suffix.
        std::string_view shown = *content;
        // "npm run test *" is a prefix rule; the card names the command.
        while (shown.ends_with(" *"))
            shown.remove_suffix(2);
        return fmt::format("Always allow {}", text_truncate(shown, k_rule_chars));
    }
    // Without string content the tool's name stands in, and without that a fixed phrase, so a
    // non-empty rule list gets a label whatever its first item is.
    const std::string* tool = string_member(rule, "toolName");
    return fmt::format("Always allow {}", tool ? std::string_view(*tool) : std::string_view("this tool"));
}

std::optional<std::string> mode_label(const Json& suggestion) {
    const std::string* mode = string_member(suggestion, "mode");
    if (!mode)
        return std::nullopt;
    if (*mode == "bypassPermissions")
        return "Stop asking this session";
    if (*mode == "acceptEdits")
        return "Allow all edits this session";
    return fmt::format("Switch to {} this session", *mode);
}

// JSON equality with object members in any order.
bool same_value(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        // Keys are unique within an object, so equal sizes plus each key of `a` found in `b` prove
        // that both hold the same keys.
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !same_value(it.value(), *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_value(a[i], b[i]))
                return false;
        return true;
    }
    // Here the two are not both objects or both arrays, so a container on either side means a
    // mismatch, as with {} and []. Only scalars reach the == below.
    if (a.is_structured() || b.is_structured())
        return false;
    return a == b;
}

}  // namespace

std::optional<ChatAsk> chat_ask_parse(std::string_view request_id, const Json& request) {
    const std::string* tool_name = string_member(request, "tool_name");
    if (!tool_name)
        return std::nullopt;
    ChatAsk ask;
    ask.request_id = std::string(request_id);
    ask.tool_name = *tool_name;
    const std::string* display_name = string_member(request, "display_name");
    // The display name is settled before the summary, which falls back to it when there is no
    // description.
    ask.display_name = display_name ? *display_name : *tool_name;
    const Json* input = member(request, "input");
    ask.input = input ? *input : Json(nullptr);
    const std::string* description = string_member(request, "description");
    ask.summary = description ? text_truncate(*description, k_summary_chars) : ask.display_name;
    // Suggestions without a label are skipped and the others keep the agent's order, so an index
    // in `choices` need not match the index in the request.
    if (const Json* suggestions = member(request, "permission_suggestions"); suggestions && suggestions->is_array())
        for (const auto& suggestion : *suggestions)
            if (auto choice = permission_choice_label(suggestion))
                ask.choices.push_back(std::move(*choice));
    if (const std::string* tool_use_id = string_member(request, "tool_use_id"))
        ask.tool_use_id = *tool_use_id;
    if (const std::string* blocked_path = string_member(request, "blocked_path"))
        ask.blocked_path = *blocked_path;
    return ask;
}

std::optional<PermissionChoice> permission_choice_label(const Json& suggestion) {
    const std::string* type = string_member(suggestion, "type");
    if (!type)
        return std::nullopt;
    // The label stays empty both for an unknown type and for a known type whose helper found the
    // wrong shape; either way there is no choice.
    std::optional<std::string> label;
    if (*type == "addDirectories")
        label = directories_label(suggestion);
    else if (*type == "addRules")
        label = rules_label(suggestion);
    else if (*type == "setMode")
        label = mode_label(suggestion);
    if (!label)
        return std::nullopt;
    return PermissionChoice{std::move(*label), suggestion};
}

// The result points into `choices`, so it is valid only while that vector is alive and unchanged.
// The first match wins.
const Json* permission_choice_offered(const std::vector<PermissionChoice>& choices, const Json& suggestion) {
    for (const auto& choice : choices)
        if (same_value(choice.payload, suggestion))
            return &choice.payload;
    return nullptr;
}

}  // namespace corvanta::core

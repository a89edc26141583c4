// A permission request of the agent ("can_use_tool") as the tile's card shows it, with a label
// for each of the agent's own "always" suggestions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

// One "always" button: the agent's suggestion object, unchanged, is what it sends back.
struct PermissionChoice {
    std::string label;
    Json payload;
};

struct ChatAsk {
    std::string request_id;
    std::optional<std::string> tool_use_id;
    std::string tool_name;
    std::string display_name;
    std::string summary;  // the description cut to 120 characters, else the display name
    Json input;           // null when the request had none
    std::optional<std::string> blocked_path;
    std::vector<PermissionChoice> choices;
};

// None when the request is not an object or has no string "tool_name".
std::optional<ChatAsk> chat_ask_parse(std::string_view request_id, const Json& request);

// None for a suggestion the tile cannot label; such a suggestion gets no button.
std::optional<PermissionChoice> permission_choice_label(const Json& suggestion);

// The agent's own payload among `choices` that equals `suggestion` (object members in any order,
// as a page may hand them back), or null: an "always" answer carries only what the agent offered.
const Json* permission_choice_offered(const std::vector<PermissionChoice>& choices, const Json& suggestion);

}  // namespace corvanta::core

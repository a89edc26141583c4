// Reading one line of the agent's streaming JSON output into at most one frame for its tile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/chat/frame.hpp"

namespace corvanta::core {

// None for a line that makes no frame: blank, not JSON, not an object, nested deeper than the
// host can write back out, or of a type or shape the tile does not draw. Pure.
std::optional<ChatFrame> chat_frame_parse(std::string_view line);

// The string `text` of each item that is an object holding one, in order.
std::vector<std::string> chat_text_blocks(const Json& items);

// The items that are strings, in order.
std::vector<std::string> json_string_list(const Json& items);

}  // namespace corvanta::core

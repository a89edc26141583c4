// The dashboard page's keyboard commands: identifier, label and default chord, in their order.
#pragma once

#include <span>
#include <string_view>

namespace corvanta::core {

struct KeymapCommand {
    std::string_view id;
    std::string_view label;
    std::string_view default_chord;  // empty: unbound at first
};

std::span<const KeymapCommand> keymap_commands();
bool keymap_command_known(std::string_view id);

}  // namespace corvanta::core

// Chords and the effective keymap: the one text form of a shortcut, and the bindings that the
// defaults, the enabled packs and the user give together, with the chords two commands share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

// The canonical chord ("Ctrl+Alt+Shift+Super+Key", modifiers in that order), or nothing when the
// text is no shortcut.
std::optional<std::string> accelerator_normalise(std::string_view text);

struct Keymap {
    Json keys = Json::object();       // command → chord, by command
    Json conflicts = Json::array();   // [{accel, commands}] for chords two commands share
};

// `layers`: each enabled pack's `keys` with its action commands in the long form, in pack order,
// then the user's layer. `known_actions`: "pack:action" of every enabled pack's actions.
Keymap keymap_build(const std::vector<const Json*>& layers, const std::vector<std::string>& known_actions);

}  // namespace corvanta::core

// The keyboard shortcut the dashboard types into Studio to toggle Rojo's connection: the setting's
// text, trimmed, read as modifier words and one key, each named by its virtual-key code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::uint8_t vk_shift = 16;
inline constexpr std::uint8_t vk_control = 17;
inline constexpr std::uint8_t vk_menu = 18;

struct RojoChord {
    std::vector<std::uint8_t> modifiers;  // in the order written, each once
    std::uint8_t key = 0;
};

// The setting's value without white space at either end when it is a text, else "".
std::string rojo_chord_setting(const Json* value);

// Nothing when a piece is empty, a name is unknown, a second key is named or no key is.
std::optional<RojoChord> rojo_chord_parse(std::string_view chord);

// "Corvanta cannot type "{chord}" — check the Rojo shortcut in settings."
std::string rojo_chord_message(std::string_view chord);

}  // namespace corvanta::core

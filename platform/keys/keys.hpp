// Simulated keyboard input: a chord typed into the window that holds the keyboard focus. Codes are
// virtual-key codes (16 shift, 17 control, 18 alt, 65–90 letters, 48–57 digits, 112–135 F1–F24,
// and the named keys: 8, 9, 13, 27, 32, 33–40, 45, 46).
#pragma once

#include <cstdint>
#include <vector>

namespace corvanta::platform {

// Each modifier down in order, the key down and up, the modifiers up in reverse order. Nothing is
// typed unless the keyboard focus is on `window` or inside it at that moment (the display is held
// still between the check and the events) and every code has a key on this keyboard. True when
// every event was accepted.
bool keys_type(std::int64_t window, const std::vector<std::uint8_t>& modifiers, std::uint8_t key);

}  // namespace corvanta::platform

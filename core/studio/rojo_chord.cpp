// Chord words to virtual-key codes: modifiers may stand anywhere, in any case, with white space
// around each piece; exactly one key.
#include "core/studio/rojo_chord.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// The names must be lower-case, since words are lower-cased before the lookup. "ctrl" and
// "control" share a code, so a chord naming both holds one modifier.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> k_modifiers{{
    {"shift", vk_shift},
    {"ctrl", vk_control},
    {"control", vk_control},
    {"alt", vk_menu},
}};

constexpr std::array<std::pair<std::string_view, std::uint8_t>, 17> k_keys{{
    {"backspace", 8}, {"tab", 9},     {"enter", 13},  {"return", 13},   {"esc", 27},  {"escape", 27},
    {"space", 32},    {"pageup", 33}, {"pagedown", 34}, {"end", 35},    {"home", 36}, {"left", 37},
    {"up", 38},       {"right", 39},  {"down", 40},   {"insert", 45},   {"delete", 46},
}};

std::optional<std::uint8_t> modifier_code(std::string_view word) {
    for (const auto& [name, code] : k_modifiers)
        if (word == name)
            return code;
    return std::nullopt;
}

std::optional<std::uint8_t> key_code(std::string_view word) {
    // Letters map to the code of their capital, so "r" gives 82; digits stand for their own
    // character code.
    if (word.size() == 1 && word[0] >= 'a' && word[0] <= 'z')
        return static_cast<std::uint8_t>(word[0] - 'a' + 'A');
    if (word.size() == 1 && ascii_digit(word[0]))
        return static_cast<std::uint8_t>(word[0]);
    // Returning early in this branch hides no named key, since none in the table starts with "f".
    // A lone "f" was already taken as a letter.
    if (word.size() >= 2 && word[0] == 'f') {
        const std::string_view digits = word.substr(1);
        if (!std::all_of(digits.begin(), digits.end(), ascii_digit))
            return std::nullopt;
        int number = 0;
        for (char digit : digits) {
            number = number * 10 + (digit - '0');
            // Tested after each digit, so a long run cannot overflow: "f999" stops at 99.
            if (number > 24)
                return std::nullopt;
        }
        if (number < 1)
            return std::nullopt;
        // F1 is 112 and F24 is 135. Leading zeros are harmless, so "f05" gives 116.
        return static_cast<std::uint8_t>(111 + number);
    }
    for (const auto& [name, code] : k_keys)
        if (word == name)
            return code;
    return std::nullopt;
}

}  // namespace

std::string rojo_chord_setting(const Json* value) {
    if (value == nullptr || !value->is_string())
        return {};
    return std::string(unicode_trim(value->get_ref<const std::string&>()));
}

// Splits at each "+" and sorts every piece into modifier or key. "Ctrl+Shift+R" gives control and
// shift, in that order, and key 82.
std::optional<RojoChord> rojo_chord_parse(std::string_view chord) {
    RojoChord parsed;
    bool has_key = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = chord.find('+', start);
        // After a trailing "+", `start` equals the length, which `substr` allows; the piece is
        // then empty.
        const std::string_view raw = chord.substr(start, plus == std::string_view::npos ? chord.npos : plus - start);
        const std::string word = unicode_lower(unicode_trim(raw));
        // Refuses an empty chord, "ctrl++r" and a "+" at either end, so the plus sign itself
        // cannot be the key.
        if (word.empty())
            return std::nullopt;
        if (const auto modifier = modifier_code(word)) {
            // A repeated modifier is accepted but stored once, in its first position.
            if (std::find(parsed.modifiers.begin(), parsed.modifiers.end(), *modifier) == parsed.modifiers.end())
                parsed.modifiers.push_back(*modifier);
        } else if (const auto key = key_code(word); key && !has_key) {
            parsed.key = *key;
            has_key = true;
        } else {
            return std::nullopt;
        }
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    // Modifiers alone, as in "ctrl+shift", make no chord.
    if (!has_key)
        return std::nullopt;
    return parsed;
}

std::string rojo_chord_message(std::string_view chord) {
    return "Corvanta cannot type \"" + std::string(chord) + "\" \u2014 check the Rojo shortcut in settings.";
}

}  // namespace corvanta::core

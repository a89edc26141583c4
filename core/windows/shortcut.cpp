// Shortcut texts: modifier words, key names and the messages for what cannot be a shortcut.
#include "core/windows/shortcut.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Accepted spelling on the left, normal form on the right. Aliases become equal here, which is
// what lets shortcut_parse drop duplicates, but Alt and Option stay two different modifiers.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> k_modifiers = {{
    {"command", "Command"},
    {"cmd", "Command"},
    {"control", "Control"},
    {"ctrl", "Control"},
    {"commandorcontrol", "CommandOrControl"},
    {"cmdorctrl", "CommandOrControl"},
    {"alt", "Alt"},
    {"option", "Option"},
    {"altgr", "AltGr"},
    {"shift", "Shift"},
    {"super", "Super"},
}};

// The spelling listed is the spelling returned, so "pageup" comes out as "PageUp". Plus must be
// written as a word, because shortcut_parse splits at every "+" character.
constexpr std::array<std::string_view, 27> k_named_keys = {
    "Plus",   "Space",    "Tab",    "Capslock", "Numlock", "Scrolllock", "Backspace",
    "Delete", "Insert",   "Return", "Enter",    "Up",      "Down",       "Left",
    "Right",  "Home",     "End",    "PageUp",   "PageDown", "Escape",    "Esc",
    "PrintScreen", "numdec", "numadd", "numsub", "nummult", "numdiv",
};

constexpr std::array<std::string_view, 7> k_media_keys = {
    "VolumeUp", "VolumeDown", "VolumeMute", "MediaNextTrack", "MediaPreviousTrack", "MediaStop", "MediaPlayPause",
};

// Printable ASCII but letters, digits, space and the curly braces.
constexpr std::string_view k_punctuation = "~!@#$%^&*()_-=+[]\\|;:'\",.<>/?`";

// Folds ASCII only and ignores the locale; bytes of other characters have to match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The views returned refer to constants, so they stay valid after the text that was parsed is
// gone.
std::optional<std::string_view> modifier_name(std::string_view part) {
    if (same_folded(part, "meta"))
        return "Super";
    for (const auto& [written, normal] : k_modifiers)
        if (same_folded(part, written))
            return normal;
    return std::nullopt;
}

template <std::size_t N>
std::optional<std::string> listed_name(const std::array<std::string_view, N>& list, std::string_view part) {
    for (auto name : list)
        if (same_folded(part, name))
            return std::string(name);
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<std::string> key_name(std::string_view part) {
    if (auto named = listed_name(k_named_keys, part))
        return named;
    if (auto media = listed_name(k_media_keys, part))
        return media;
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital: d is 0x64 and becomes
    // 0x44, D. The letter test must come first, as the mask would change other characters too.
    if (part.size() == 1 && is_letter(part[0]))
        return std::string(1, static_cast<char>(part[0] & ~0x20));
    if (part.size() == 1 && is_digit(part[0]))
        return std::string(part);
    if (fkey_name_check(part))
        return "F" + std::string(part.substr(1));
    // Covers the numbered keypad keys, so "NUM7" becomes "num7"; the keypad operators were already
    // matched by name above.
    if (part.size() == 4 && same_folded(part.substr(0, 3), "num") && is_digit(part[3]))
        return "num" + std::string(1, part[3]);
    if (part.size() == 1 && k_punctuation.find(part[0]) != std::string_view::npos)
        return std::string(part);
    return std::nullopt;
}

bool is_media_key(std::string_view key) { return listed_name(k_media_keys, key).has_value(); }

}  // namespace

bool fkey_name_check(std::string_view text) {
    if (text.size() < 2 || (text[0] != 'F' && text[0] != 'f') || text[1] == '0')
        return false;
    int value = 0;
    for (char c : text.substr(1)) {
        if (!is_digit(c))
            return false;
        value = value * 10 + (c - '0');
        // Leaving as soon as the value passes 24 keeps a long run of digits from overflowing the
        // int. "F100" goes 1, 10, 100 and stops there.
        if (value > 24)
            return false;
    }
    return value >= 1;
}

// Splits at "+", sorts the parts into modifiers and one key, then joins the normal names: " ctrl +
// alt+d" gives "Control+Alt+D". The first problem met decides the message.
Result<std::string> shortcut_parse(std::string_view text) {
    const std::string_view trimmed = unicode_trim(text);
    if (trimmed.empty())
        return fail("No shortcut set.");

    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t plus = trimmed.find('+', start);
        // The last part is stored before the loop ends, so "Ctrl+" yields an empty second part and
        // is refused below.
        parts.push_back(unicode_trim(trimmed.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    if (std::any_of(parts.begin(), parts.end(), [](std::string_view part) { return part.empty(); }))
        return fail("That shortcut has an empty part — write it like Ctrl+Alt+D.");

    std::vector<std::string_view> modifiers;
    std::optional<std::string> key;
    for (auto part : parts) {
        if (auto modifier = modifier_name(part)) {
            // Compared by normal name, so Ctrl+Control+K becomes Control+K.
            if (std::find(modifiers.begin(), modifiers.end(), *modifier) == modifiers.end())
                modifiers.push_back(*modifier);
            continue;
        }
        // Checked before the new part is looked up, so a second non-modifier gets this message
        // even if it is no key at all. A modifier may still follow the key: D+Ctrl becomes
        // Control+D.
        if (key)
            return fail(fmt::format("A shortcut can only end in one key — \"{}\" has two.", trimmed));
        key = key_name(part);
        if (!key)
            return fail(fmt::format("\"{}\" is not a key Corvanta can register.", part));
    }
    if (!key)
        return fail("A shortcut needs a key as well as modifiers.");
    // Function and media keys may stand alone. The test uses the normalised key, so "f5" has
    // already become "F5".
    if (modifiers.empty() && !fkey_name_check(*key) && !is_media_key(*key))
        return fail(fmt::format(
            "Add Ctrl, Alt or Shift — a shortcut with no modifier would take \"{}\" away from every other program.",
            *key));

    // The order written is kept, so Ctrl+Alt+D and Alt+Ctrl+D give different texts; comparing two
    // results as strings does not show that they mean the same keys.
    std::string normal;
    for (auto modifier : modifiers) {
        normal += modifier;
        normal += '+';
    }
    return normal + *key;
}

}  // namespace corvanta::core

// The chord normaliser and the layering of bindings over the command table's defaults.
#include "core/customize/keymap.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/settings/keymap.hpp"

namespace corvanta::core {

namespace {

// Brings shortcuts to one canonical text and stacks bindings on top of the defaults.
// accelerator_normalise splits at plus signs and sorts each part into a modifier bit or the single
// key; keymap_build runs it on each layer's strings, lets later layers replace earlier ones, and
// then groups commands by chord to find the shared ones. Grouping compares plain text and the
// defaults are taken as written, so the command table has to hold canonical chords for a clash to
// show.
enum Modifier : unsigned { Ctrl = 1, Alt = 2, Shift = 4, Super = 8 };

constexpr std::array<std::pair<std::string_view, Modifier>, 10> k_modifier_words{{
    {"ctrl", Ctrl},
    {"control", Ctrl},
    {"cmdorctrl", Ctrl},
    {"commandorcontrol", Ctrl},
    {"alt", Alt},
    {"shift", Shift},
    {"super", Super},
    {"meta", Super},
    {"win", Super},
    {"windows", Super},
}};

constexpr std::array<std::string_view, 15> k_named_keys{
    "Up", "Down", "Left", "Right", "Space", "Return", "Tab", "Home", "End",
    "PageUp", "PageDown", "Insert", "Delete", "Backspace", "Escape",
};

std::optional<Modifier> modifier_of(std::string_view part) {
    for (const auto& [word, modifier] : k_modifier_words)
        if (ascii_equal_folded(part, word))
            return modifier;
    return std::nullopt;
}

std::optional<std::string> key_of(std::string_view part) {
    for (std::string_view name : k_named_keys)
        if (ascii_equal_folded(part, name))
            return std::string(name);
    // Letters are upper-cased, so "t" and "T" give the same chord, and "f5" becomes "F5".
    std::string upper(part);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (upper.size() >= 2 && upper[0] == 'F' &&
        std::all_of(upper.begin() + 1, upper.end(), [](char c) { return ascii_digit(c); })) {
        // Leading zeros are kept as written, so the number is read without them.
        std::size_t number = 0;
        // Stopping once the number passes 24 keeps a long run of digits from overflowing:
        // "F999999" ends at 99 and is refused.
        for (std::size_t i = 1; i < upper.size() && number <= 24; ++i)
            number = number * 10 + static_cast<std::size_t>(upper[i] - '0');
        if (number >= 1 && number <= 24)
            return upper;
    }
    if (upper.size() == 1 && upper[0] >= 0x21 && upper[0] <= 0x7E)
        return upper;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> accelerator_normalise(std::string_view text) {
    std::string_view rest = unicode_trim(text);
    std::optional<std::string> key;
    // A plus that is itself the key would be split away: "Ctrl++" is cut to "Ctrl" here with "+"
    // already set as key, while a bare "++" leaves nothing and fails below.
    if (rest.size() >= 2 && rest.ends_with("++")) {
        while (!rest.empty() && rest.back() == '+')
            rest.remove_suffix(1);
        key = "+";
    }
    unsigned modifiers = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = rest.find('+', start);
        std::string_view part = unicode_trim(rest.substr(start, plus == std::string_view::npos ? plus : plus - start));
        // Refuses empty text and a dangling separator such as "Ctrl+".
        if (part.empty())
            return std::nullopt;
        if (auto modifier = modifier_of(part)) {
            // Aliases share a bit, so "Ctrl+Control+T" counts as a repeat.
            if (modifiers & *modifier)
                return std::nullopt;
            modifiers |= *modifier;
        } else {
            if (key)
                return std::nullopt;
            key = key_of(part);
            if (!key)
                return std::nullopt;
        }
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    // Shift alone is not enough: "Shift+T" and "F5" give nothing, "Ctrl+Shift+T" passes.
    if (!key || (modifiers & (Ctrl | Alt | Super)) == 0)
        return std::nullopt;
    std::string chord;
    // The fixed order makes "alt+ctrl+t" come out as "Ctrl+Alt+T", whatever order was typed.
    for (auto [bit, name] : {std::pair{Ctrl, "Ctrl+"}, {Alt, "Alt+"}, {Shift, "Shift+"}, {Super, "Super+"}})
        if (modifiers & bit)
            chord += name;
    return chord + *key;
}

Keymap keymap_build(const std::vector<const Json*>& layers, const std::vector<std::string>& known_actions) {
    std::vector<std::pair<std::string, std::string>> bindings;
    for (const auto& command : keymap_commands())
        if (!command.default_chord.empty())
            bindings.emplace_back(command.id, command.default_chord);

    for (const Json* layer : layers) {
        if (!layer || !layer->is_object())
            continue;
        for (const auto& member : layer->items()) {
            const std::string& command = member.key();
            const Json& value = member.value();
            if (!value.is_string())
                continue;
            const auto& written = value.get_ref<const std::string&>();
            std::optional<std::string> chord;
            // An empty string passes with no chord and so unbinds the command below, while text
            // that is no shortcut is skipped and leaves the earlier binding in place.
            if (!written.empty()) {
                chord = accelerator_normalise(written);
                if (!chord)
                    continue;
            }
            std::erase_if(bindings, [&](const auto& binding) { return binding.first == command; });
            if (chord)
                bindings.emplace_back(command, std::move(*chord));
        }
    }

    // Sorting by command puts the names inside each conflict, and the conflicts by their first
    // command, in a stable order whatever the layers' order.
    std::sort(bindings.begin(), bindings.end());
    const std::set<std::string_view> known(known_actions.begin(), known_actions.end());
    // Only "action:" commands are tested; the set's views point into known_actions, which outlives
    // it.
    std::erase_if(bindings, [&](const auto& binding) {
        std::string_view command = binding.first;
        return command.starts_with("action:") && !known.contains(command.substr(7));
    });

    Keymap keymap;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& binding : bindings) {
        const auto& [command, chord] = binding;
        keymap.keys[command] = chord;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == binding.second; });
        if (group == groups.end())
            groups.push_back({chord, {command}});
        else
            group->second.push_back(command);
    }
    for (auto& [chord, commands] : groups)
        if (commands.size() > 1)
            keymap.conflicts.push_back(Json{{"accel", chord}, {"commands", commands}});
    return keymap;
}

}  // namespace corvanta::core

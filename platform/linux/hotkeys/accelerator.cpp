// Normal names of modifiers and keys mapped to the X key symbol names the toolkit parses.
#include "platform/linux/hotkeys/accelerator.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

namespace corvanta::platform {

namespace {

// Translates a shortcut such as "CommandOrControl+Shift+PageUp" into "<Control><Shift>Page_Up".
// accelerator_of splits the text at each plus sign, looks up all parts but the last as modifiers
// and passes the last to key_symbol. One unknown part makes the whole result empty. The lookups
// are case-sensitive, and the tables are built on first use and not changed afterwards.
const std::map<std::string_view, std::string_view>& modifier_names() {
    static const std::map<std::string_view, std::string_view> names = {
        {"Control", "<Control>"}, {"CommandOrControl", "<Control>"}, {"Alt", "<Alt>"},     {"Option", "<Alt>"},
        {"Shift", "<Shift>"},     {"Super", "<Super>"},              {"Command", "<Super>"}, {"AltGr", "<Mod5>"},
    };
    return names;
}

// Keys whose symbol name cannot be derived from their own text. "Plus" has to be spelled out
// because '+' is the separator.
const std::map<std::string_view, std::string_view>& key_names() {
    static const std::map<std::string_view, std::string_view> names = {
        {"Plus", "plus"},
        {"Space", "space"},
        {"Tab", "Tab"},
        {"Capslock", "Caps_Lock"},
        {"Numlock", "Num_Lock"},
        {"Scrolllock", "Scroll_Lock"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Return", "Return"},
        {"Enter", "Return"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"Escape", "Escape"},
        {"Esc", "Escape"},
        {"PrintScreen", "Print"},
        {"numdec", "KP_Decimal"},
        {"numadd", "KP_Add"},
        {"numsub", "KP_Subtract"},
        {"nummult", "KP_Multiply"},
        {"numdiv", "KP_Divide"},
        {"VolumeUp", "XF86AudioRaiseVolume"},
        {"VolumeDown", "XF86AudioLowerVolume"},
        {"VolumeMute", "XF86AudioMute"},
        {"MediaNextTrack", "XF86AudioNext"},
        {"MediaPreviousTrack", "XF86AudioPrev"},
        {"MediaStop", "XF86AudioStop"},
        {"MediaPlayPause", "XF86AudioPlay"},
        {"~", "asciitilde"},
        {"!", "exclam"},
        {"@", "at"},
        {"#", "numbersign"},
        {"$", "dollar"},
        {"%", "percent"},
        {"^", "asciicircum"},
        {"&", "ampersand"},
        {"*", "asterisk"},
        {"(", "parenleft"},
        {")", "parenright"},
        {"_", "underscore"},
        {"-", "minus"},
        {"=", "equal"},
        {"[", "bracketleft"},
        {"]", "bracketright"},
        {"\\", "backslash"},
        {"|", "bar"},
        {";", "semicolon"},
        {":", "colon"},
        {"'", "apostrophe"},
        {"\"", "quotedbl"},
        {",", "comma"},
        {".", "period"},
        {"<", "less"},
        {">", "greater"},
        {"/", "slash"},
        {"?", "question"},
        {"`", "grave"},
    };
    return names;
}

// The table goes first, so "numadd" becomes KP_Add there; the rules below cover what follows a
// pattern, such as "num7" to "KP_7". Text after a leading F is passed on unchecked, and
// hotkey_bind turns down a name for which GTK's parser finds no key.
std::optional<std::string> key_symbol(std::string_view key) {
    if (auto found = key_names().find(key); found != key_names().end())
        return std::string(found->second);
    // Letters are expected in upper case and given in lower case: 'D' is 3 past 'A', so it becomes
    // 'd'. A lower-case "d" has no match.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        return std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return std::string(key);
    if (key.size() >= 2 && key[0] == 'F')
        return std::string(key);  // F1 … F24 are their own symbol names
    if (key.size() == 4 && key.substr(0, 3) == "num")
        return "KP_" + std::string(key.substr(3));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> accelerator_of(const std::string& normal) {
    // Views into `normal`, which outlives them here.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t plus = normal.find('+', start);
        // When no plus is left, npos as the length takes the rest. "Alt+F4" gives "Alt" from 0 to
        // 3, then "F4" from 4 to the end.
        parts.emplace_back(std::string_view(normal).substr(start, plus == std::string::npos ? plus : plus - start));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    // Empty input and a trailing plus, as in "Control+", both leave an empty last part: there is
    // no key to bind.
    if (parts.empty() || parts.back().empty())
        return std::nullopt;
    std::string accelerator;
    std::vector<std::string_view> added;
    // Stops before the last part, which is the key. A modifier standing alone, such as "Shift", is
    // thus looked up as a key and gives nothing.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto found = modifier_names().find(parts[i]);
        // An empty part, as in "+A" or "Alt++A", also ends here.
        if (found == modifier_names().end())
            return std::nullopt;
        // Control and CommandOrControl are the same modifier here.
        if (std::find(added.begin(), added.end(), found->second) == added.end()) {
            // Compared by the toolkit's name, not the input's, so "Alt+Option+A" gives "<Alt>a".
            // Modifiers keep the order in which they first appear.
            added.push_back(found->second);
            accelerator += found->second;
        }
    }
    auto key = key_symbol(parts.back());
    if (!key)
        return std::nullopt;
    return accelerator + *key;
}

}  // namespace corvanta::platform

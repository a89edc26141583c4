// Shortcut texts: normal forms, and the sentence for each way a text cannot be a shortcut.
#include <gtest/gtest.h>

#include "core/windows/shortcut.hpp"

using namespace corvanta::core;

namespace {
namespace shortcut_test {

// The braces mark where the key goes; the helper below needs them, since replacing at a position
// that was not found throws.
const std::string k_no_modifier = "Add Ctrl, Alt or Shift — a shortcut with no modifier would take \"{}\" away from every other program.";

std::string no_modifier(const std::string& key) {
    std::string text = k_no_modifier;
    // Works on a copy, so the shared template keeps its placeholder for the next call.
    return text.replace(text.find("{}"), 2, key);
}

std::string describe(const Result<std::string>& parsed) {
    // The prefix keeps a normal form and a message apart, so one table of strings can cover both
    // outcomes.
    return parsed.ok() ? "ok " + parsed.value() : "error " + parsed.error();
}

TEST(ShortcutParse, NormalFormsAndMessages) {
    // Modifiers may stand on either side of the key and keep the order they were typed in, with
    // the key moved last. Repeats are dropped after spelling is normalised, so Cmd and Command
    // collapse into one, while Control and CommandOrControl both stay. Enter and Return, or Option
    // and Alt, are not merged. Function and media keys may stand alone; letters, Space and number
    // pad keys may not. Since + separates the parts, that key is written Plus, and "Ctrl++" has an
    // empty part. Messages quote the text without its outer blanks.
    const std::pair<std::string, std::string> cases[] = {
        {"  ctrl + shift + p  ", "ok Control+Shift+P"},
        {"meta+space", "ok Super+Space"},
        {"CmdOrCtrl+Alt+d", "ok CommandOrControl+Alt+D"},
        {"K+Ctrl", "ok Control+K"},
        {"Shift+ALT+Ctrl+pageup", "ok Shift+Alt+Control+PageUp"},
        {"Cmd+Command+K", "ok Command+K"},
        {"Ctrl+CmdOrCtrl+K", "ok Control+CommandOrControl+K"},
        {"option+AltGr+NUMADD", "ok Option+AltGr+numadd"},
        {"Ctrl+Enter", "ok Control+Enter"},
        {"Ctrl+Return", "ok Control+Return"},
        {"Ctrl+esc", "ok Control+Esc"},
        {"Ctrl+NUM5", "ok Control+num5"},
        {"Ctrl+7", "ok Control+7"},
        {"Ctrl+f24", "ok Control+F24"},
        {"F13", "ok F13"},
        {"f5", "ok F5"},
        {"MediaPlayPause", "ok MediaPlayPause"},
        {"volumeup", "ok VolumeUp"},
        {"Alt+`", "ok Alt+`"},
        {"Ctrl+/", "ok Control+/"},
        {"Shift+Plus", "ok Shift+Plus"},
        {"Ctrl+~", "ok Control+~"},
        {"K", "error " + no_modifier("K")},
        {"num5", "error " + no_modifier("num5")},
        {"Space", "error " + no_modifier("Space")},
        {"Ctrl+Shift", "error A shortcut needs a key as well as modifiers."},
        {"Ctrl+A+B", "error A shortcut can only end in one key — \"Ctrl+A+B\" has two."},
        // The two-keys test comes before the lookup.
        {" Ctrl+A+Win ", "error A shortcut can only end in one key — \"Ctrl+A+Win\" has two."},
        {"Ctrl+F25", "error \"F25\" is not a key Corvanta can register."},
        {"Ctrl+ Win ", "error \"Win\" is not a key Corvanta can register."},
        {"Ctrl+F05", "error \"F05\" is not a key Corvanta can register."},
        {"Ctrl+F0", "error \"F0\" is not a key Corvanta can register."},
        {"Ctrl+Del", "error \"Del\" is not a key Corvanta can register."},
        {"Ctrl+ArrowUp", "error \"ArrowUp\" is not a key Corvanta can register."},
        {"Ctrl+{", "error \"{\" is not a key Corvanta can register."},
        {"Ctrl+\xc3\xa9", "error \"\xc3\xa9\" is not a key Corvanta can register."},
        {"Ctrl+num10", "error \"num10\" is not a key Corvanta can register."},
        {"Ctrl+", "error That shortcut has an empty part — write it like Ctrl+Alt+D."},
        {"+K", "error That shortcut has an empty part — write it like Ctrl+Alt+D."},
        {"Ctrl++", "error That shortcut has an empty part — write it like Ctrl+Alt+D."},
        {"Ctrl+ +K", "error That shortcut has an empty part — write it like Ctrl+Alt+D."},
        {"", "error No shortcut set."},
        {" \t ", "error No shortcut set."},
    };
    // The text is printed in quotes so that outer blanks show in a failure.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(describe(shortcut_parse(text)), expected) << '"' << text << '"';
}

TEST(FkeyNameCheck, OneToTwentyFourWithoutLeadingZero) {
    // Either case of the letter is accepted.
    for (const char* name : {"F1", "f9", "F10", "F24"})
        EXPECT_TRUE(fkey_name_check(name)) << name;
    // Covers a missing number, both ends of the range, a leading zero, a third digit, a wrong
    // letter, trailing text and a sign. A lenient number parser would let F01 or F1a through.
    for (const char* name : {"F", "F0", "F01", "F25", "F100", "G5", "F1a", "F-1"})
        EXPECT_FALSE(fkey_name_check(name)) << name;
}

}  // namespace shortcut_test
}  // namespace

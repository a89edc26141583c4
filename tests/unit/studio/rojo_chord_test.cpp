// The Rojo shortcut read from the setting and parsed into virtual-key codes.
#include <gtest/gtest.h>

#include "core/studio/rojo_chord.hpp"

using namespace corvanta::core;

namespace {
namespace rojo_chord_test {

using Codes = std::vector<std::uint8_t>;

// These tests cover the shortcut from setting to key codes: rojo_chord_setting trims the stored
// text, rojo_chord_parse splits it at plus signs into modifiers and one key, and
// rojo_chord_message words the complaint when that fails.
TEST(RojoChord, WordsBecomeModifiersInOrderAndOneKey) {
    struct Case {
        const char* chord;
        Codes modifiers;
        int key;
    };
    // Modifiers keep the order typed and a repeat is dropped, so "Alt+Ctrl+Alt+K" gives {18, 17}.
    // The key may come first. Function keys are 111 plus their number: F1 is 112, F24 is 135, and
    // "F05" reads as 5, giving 116.
    const Case cases[] = {
        {"Ctrl+Alt+Shift+R", {17, 18, 16}, 82},
        {"  ctrl + SHIFT + f5  ", {17, 16}, 116},
        {"Alt+Ctrl+Alt+K", {18, 17}, 75},
        {"R+control", {17}, 82},
        {"Shift+F", {16}, 70},
        {"f1", {}, 112},
        {"F24", {}, 135},
        {"F05", {}, 116},
        {"0", {}, 48},
        {"Ctrl+9", {17}, 57},
        {"a", {}, 65},
        {"backspace", {}, 8},
        {"Tab", {}, 9},
        {"enter", {}, 13},
        {"RETURN", {}, 13},
        {"esc", {}, 27},
        {"Escape", {}, 27},
        {"space", {}, 32},
        {"PageUp", {}, 33},
        {"pagedown", {}, 34},
        {"End", {}, 35},
        {"home", {}, 36},
        {"left", {}, 37},
        {"up", {}, 38},
        {"right", {}, 39},
        {"down", {}, 40},
        {"insert", {}, 45},
        {"Delete", {}, 46},
        // The Kelvin sign lower-cases to k.
        {"Ctrl+\u212A", {17}, 75},
        {"\u3000ctrl\u00a0+\tz", {17}, 90},
    };
    for (const Case& test : cases) {
        const auto parsed = rojo_chord_parse(test.chord);
        ASSERT_TRUE(parsed) << test.chord;
        EXPECT_EQ(parsed->modifiers, test.modifiers) << test.chord;
        EXPECT_EQ(parsed->key, test.key) << test.chord;
    }
}

TEST(RojoChord, EmptyPiecesSecondKeysMissingKeysAndUnknownNamesAreInvalid) {
    // Only a single letter or digit is a key, so "rr" and "10" fail. The long run of nines must
    // not wrap round into 1 to 24.
    const char* const cases[] = {
        "Ctrl+", "Ctrl++R", "+R",     "Ctrl+ +R", "Ctrl+R+T", "R+T",    "Ctrl+Shift", "Alt", "F25",
        "F0",    "F-1",     "F+1",    "f1x",      "Win+R",    "Cmd+R",  "Ctrl+;",     "Ctrl+,", "rr",
        "10",    "Ctrl-R",  "",       "   ",      "F99999999999999999999", "\u00e9",
    };
    for (const char* chord : cases)
        EXPECT_FALSE(rojo_chord_parse(chord)) << chord;
    // "F" alone is the letter, not a function key.
    EXPECT_EQ(rojo_chord_parse("Ctrl+F")->key, 70);
}

TEST(RojoChord, SettingIsTrimmedTextOrEmpty) {
    const Json text = "  Ctrl+Alt+Shift+R \n";
    const Json number = 5;
    EXPECT_EQ(rojo_chord_setting(&text), "Ctrl+Alt+Shift+R");
    // A setting that is not text becomes empty, which the parser refuses like any blank chord.
    EXPECT_EQ(rojo_chord_setting(&number), "");
    EXPECT_EQ(rojo_chord_setting(nullptr), "");
}

TEST(RojoChord, MessageQuotesTheChord) {
    EXPECT_EQ(rojo_chord_message("Ctrl+R+T"),
              "Corvanta cannot type \"Ctrl+R+T\" \u2014 check the Rojo shortcut in settings.");
}

}  // namespace rojo_chord_test
}  // namespace

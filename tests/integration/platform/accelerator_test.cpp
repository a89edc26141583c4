// Every key a shortcut may name becomes an accelerator the toolkit knows.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "core/windows/shortcut.hpp"
#include "platform/linux/hotkeys/accelerator.hpp"

using namespace corvanta;

namespace {
namespace accelerator_test {

TEST(Accelerator, ModifiersAndKeysByTheirSymbolNames) {
    // Modifiers come out in the order given, and Control with CommandOrControl collapses into one
    // <Control>. Letters turn to lower case, while the other keys take the toolkit's symbol names,
    // such as KP_7 for num7.
    const std::pair<const char*, const char*> cases[] = {
        {"Control+Alt+D", "<Control><Alt>d"},
        {"Control+CommandOrControl+K", "<Control>k"},
        {"Command+Option+AltGr+Shift+Space", "<Super><Alt><Mod5><Shift>space"},
        {"Super+Enter", "<Super>Return"},
        {"Control+PageUp", "<Control>Page_Up"},
        {"Alt+PrintScreen", "<Alt>Print"},
        {"Control+num7", "<Control>KP_7"},
        {"Control+numadd", "<Control>KP_Add"},
        {"VolumeUp", "XF86AudioRaiseVolume"},
        {"MediaPlayPause", "XF86AudioPlay"},
        {"Alt+`", "<Alt>grave"},
        {"Shift+Plus", "<Shift>plus"},
        {"F13", "F13"},
    };
    for (const auto& [normal, accelerator] : cases)
        EXPECT_EQ(platform::accelerator_of(normal).value_or("(none)"), accelerator) << normal;
}

TEST(Accelerator, EveryKeyAShortcutAcceptsParses) {
    std::vector<std::string> keys = {
        "Plus", "Space", "Tab", "Capslock", "Numlock", "Scrolllock", "Backspace", "Delete", "Insert", "Return",
        "Enter", "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", "Escape", "Esc", "PrintScreen",
        "numdec", "numadd", "numsub", "nummult", "numdiv", "VolumeUp", "VolumeDown", "VolumeMute",
        "MediaNextTrack", "MediaPreviousTrack", "MediaStop", "MediaPlayPause",
    };
    for (char c = 'a'; c <= 'z'; ++c)
        keys.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c) {
        // Each digit goes in twice, as the plain key and as the number pad's: 7 and num7.
        keys.emplace_back(1, c);
        keys.push_back(std::string("num") + c);
    }
    for (int n = 1; n <= 24; ++n)
        keys.push_back("F" + std::to_string(n));
    // The plus sign is absent because it separates the parts of a shortcut; the list above has it
    // as the word Plus.
    for (char c : std::string("~!@#$%^&*()_-=[]\\|;:'\",.<>/?`"))
        keys.emplace_back(1, c);
    for (const auto& key : keys) {
        // The parser's own output is what gets converted, so a key fails here if the two functions
        // disagree on its name.
        const auto normal = core::shortcut_parse("Ctrl+Shift+" + key);
        ASSERT_TRUE(normal.ok()) << key << ": " << normal.error();
        const auto accelerator = platform::accelerator_of(normal.value());
        ASSERT_TRUE(accelerator) << normal.value();
        // The toolkit reports text it can't parse by setting the key value to 0, so that is the
        // failure to look for.
        guint keyval = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(accelerator->c_str(), &keyval, &modifiers);
        EXPECT_NE(keyval, 0u) << *accelerator;
        // Equality, not a bit test: a symbol typed with Shift, such as !, must not bring further
        // modifiers along.
        EXPECT_EQ(modifiers, GDK_CONTROL_MASK | GDK_SHIFT_MASK) << *accelerator;
    }
}

}  // namespace accelerator_test
}  // namespace

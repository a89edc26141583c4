// The place a Studio window's title names, and the title as the page gets it.
#include <gtest/gtest.h>

#include "core/studio/window_title.hpp"

using namespace corvanta::core;

namespace {
namespace window_title_test {

TEST(StudioPlaceFromTitle, CutsTheFinalDashAndStudioWordsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"Car Steal - Roblox Studio", "Car Steal"},
        {"  Car Steal - Roblox Studio \t", "Car Steal"},
        {"Car Steal \u2013 ROBLOX STUDIO", "Car Steal"},
        {"Car Steal \u2014 roblox studio", "Car Steal"},
        {"Car Steal   - Roblox Studio", "Car Steal"},
        {"[Team Create] Obby - Roblox Studio", "[Team Create] Obby"},
        {"A - B - Roblox Studio", "A - B"},
        {"Roblox Studio", ""},
        {"  rOBLOX sTUDIO ", ""},
        {"Roblox Studio - Roblox Studio", ""},
        {"- Roblox Studio", ""},
        // Nothing after the words may follow, and the dash needs its blank.
        {"Car Steal - Roblox Studio (2)", "Car Steal - Roblox Studio (2)"},
        {"Car Steal -Roblox Studio", "Car Steal -Roblox Studio"},
        {"Car Steal-Roblox Studio", "Car Steal-Roblox Studio"},
        {"Client", "Client"},
        {"\u3000Caf\u00e9 \u2014 Roblox Studio\u3000", "Caf\u00e9"},
        {"", ""},
    };
    for (const auto& [title, place] : cases)
        EXPECT_EQ(studio_place_from_title(title), place) << title;
}

TEST(WindowTitleClean, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(window_title_clean("Car\xff Steal\xc3"), "Car\uFFFD Steal\uFFFD");
    EXPECT_EQ(window_title_clean("Caf\u00e9 \U0001F697"), "Caf\u00e9 \U0001F697");
}

TEST(WindowTitleClean, KeepsAtMost511Utf16Units) {
    const std::string long_ascii(600, 'a');
    EXPECT_EQ(window_title_clean(long_ascii), std::string(511, 'a'));
    // Two units a character: 255 of them take 510 units and the next would need the 512th.
    std::string astral;
    for (int i = 0; i < 300; ++i)
        astral += "\U0001F697";
    std::string expected;
    for (int i = 0; i < 255; ++i)
        expected += "\U0001F697";
    EXPECT_EQ(window_title_clean(astral), expected + "\uFFFD");
    std::string even = "a";
    for (int i = 0; i < 300; ++i)
        even += "\U0001F697";
    EXPECT_EQ(window_title_clean(even), "a" + expected);
}

}  // namespace window_title_test
}  // namespace

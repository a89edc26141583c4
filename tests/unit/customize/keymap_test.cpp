// The chord normaliser and the layering of bindings into one keymap with its conflicts.
#include <gtest/gtest.h>

#include "core/customize/keymap.hpp"

using namespace corvanta::core;

namespace {
namespace keymap_test {

// Checks the two steps behind the shortcuts. accelerator_normalise turns one written chord into
// its canonical spelling, or nullopt when it is not usable. keymap_build lays binding layers over
// the defaults, later ones winning, then lists chords held by more than one command.
TEST(AcceleratorNormalise, WrittenTextToCanonicalChord) {
    // A chord needs Ctrl, Alt or Super and exactly one other key; Shift alone is not enough, and a
    // repeated modifier is refused even under another name, as in Ctrl+Control+K. A plus sign can
    // itself be the key: "Ctrl++" is Ctrl with plus, while "Ctrl+" has no key.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"shift+ctrl+p", "Ctrl+Shift+P"},
        {"cmdorctrl+k", "Ctrl+K"},
        {"CommandOrControl+Super+Alt+x", "Ctrl+Alt+Super+X"},
        {"Meta + Escape", "Super+Escape"},
        {"\u3000win+pagedown\u00a0", "Super+PageDown"},
        {"ALT+f4", "Alt+F4"},
        {"Ctrl+f05", "Ctrl+F05"},
        {"Ctrl+F24", "Ctrl+F24"},
        {"ctrl+space", "Ctrl+Space"},
        {"Ctrl+Alt+[", "Ctrl+Alt+["},
        {"Ctrl+/", "Ctrl+/"},
        {"Ctrl++", "Ctrl++"},
        {"Ctrl+Shift++", "Ctrl+Shift++"},
        {"Ctrl+F", "Ctrl+F"},
        {"Shift++", std::nullopt},
        {"++", std::nullopt},
        {"Ctrl+Enter", std::nullopt},
        {"Ctrl+Esc", std::nullopt},
        {"Ctrl+F25", std::nullopt},
        {"Ctrl+F0", std::nullopt},
        {"Ctrl+\u00e9", std::nullopt},
        {"Ctrl+ ", std::nullopt},
        {"K", std::nullopt},
        {"Shift+K", std::nullopt},
        {"Ctrl+Alt", std::nullopt},
        {"Ctrl+K+L", std::nullopt},
        {"Ctrl+Control+K", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"+K", std::nullopt},
        {"Ctrl++K", std::nullopt},
        {"Ctrl+ +", std::nullopt},
        {"Ctrl++K++", std::nullopt},
        {"Cmd+K", std::nullopt},
        {"Ctrl+\t", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [written, chord] : cases)
        EXPECT_EQ(accelerator_normalise(written), chord) << written;
}

Keymap built(std::initializer_list<Json> layers, std::vector<std::string> known = {}) {
    // The layers are copied into held in full before any address is taken, so the pointers stay
    // valid until keymap_build returns.
    std::vector<Json> held(layers);
    std::vector<const Json*> pointers;
    for (const auto& layer : held)
        pointers.push_back(&layer);
    return keymap_build(pointers, known);
}

TEST(KeymapBuild, DefaultsAloneAreFifteenSortedWithoutConflicts) {
    Keymap keymap = built({Json::object()});
    // ASSERT stops before the first and last entries are read from a map of the wrong size.
    ASSERT_EQ(keymap.keys.size(), 15u);
    EXPECT_EQ(keymap.keys.begin().key(), "broadcast.focus");
    EXPECT_EQ((--keymap.keys.end()).key(), "workspace.prev");
    EXPECT_EQ(keymap.keys["font.increase"], "Ctrl+=");
    EXPECT_EQ(keymap.conflicts, Json::array());
}

TEST(KeymapBuild, LaterLayersOverrideAndSharedChordsAreReported) {
    // An empty string removes a binding, while the unusable values below leave the one beneath in
    // force.
    EXPECT_FALSE(built({{{"palette.open", ""}}}).keys.contains("palette.open"));
    EXPECT_EQ(built({{{"palette.open", "no shortcut"}}}).keys["palette.open"], "Ctrl+Shift+P");
    EXPECT_EQ(built({{{"palette.open", 7}}}).keys["palette.open"], "Ctrl+Shift+P");

    // Chords are compared after normalising, so "ctrl+k" meets the default Ctrl+K of
    // shortcuts.open.
    Keymap clash = built({{{"palette.open", "ctrl+k"}}});
    EXPECT_EQ(clash.keys["palette.open"], "Ctrl+K");
    EXPECT_EQ(clash.conflicts.dump(), R"([{"accel":"Ctrl+K","commands":["palette.open","shortcuts.open"]}])");

    const Json pack{{"font.reset", "Ctrl+9"}};
    // The pack's layer comes first and the user's second, so an empty user layer keeps the pack's
    // choice.
    EXPECT_EQ(built({pack, Json::object()}).keys["font.reset"], "Ctrl+9");
    EXPECT_FALSE(built({pack, {{"font.reset", ""}}}).keys.contains("font.reset"));
    EXPECT_EQ(built({pack, {{"font.reset", "bad"}}}).keys["font.reset"], "Ctrl+9");
    // An identifier outside the table stays as written.
    EXPECT_EQ(built({{{"zz.unknown", "Alt+Z"}}}).keys["zz.unknown"], "Alt+Z");
}

// Known actions are listed without the "action:" prefix that their bindings carry. An action
// binding outside that list is dropped, unlike an unknown plain command.
TEST(KeymapBuild, ActionBindingsNeedAKnownAction) {
    const Json user{{"action:tools:deploy", "Alt+D"}, {"action:other:x", "Alt+X"}};
    Keymap with = built({user}, {"tools:deploy"});
    EXPECT_EQ(with.keys["action:tools:deploy"], "Alt+D");
    EXPECT_FALSE(with.keys.contains("action:other:x"));
    EXPECT_FALSE(built({user}).keys.contains("action:tools:deploy"));
    // The group order follows the first appearance of each chord in the sorted list.
    Keymap two = built({{{"action:a:one", "Alt+1"}, {"action:b:one", "Alt+1"}, {"shortcuts.open", "Alt+1"}}},
                       {"a:one", "b:one"});
    EXPECT_EQ(two.conflicts.dump(),
              R"([{"accel":"Alt+1","commands":["action:a:one","action:b:one","shortcuts.open"]}])");
}

}  // namespace keymap_test
}  // namespace

// The colour, font-stack and length grammars of a pack's theme.
#include <gtest/gtest.h>

#include <string>

#include "core/customize/values.hpp"

using namespace corvanta::core;

namespace {
namespace values_test {

// Runs three yes-or-no checks over good and bad text, each row pinning one edge of a grammar.
// Colour and length rows pair the text with its expected verdict, and the text is streamed into
// the failure message so a broken row can be found. The tests share no state and can run in any
// order.
TEST(CustomizeValues, ColourGrammar) {
    // Hex forms pass with 3, 4, 6 or 8 digits. The function name does not fix the number of parts,
    // and 999 passes because ranges are not checked.
    const std::pair<const char*, bool> cases[] = {
        {"#4a9eff", true}, {"  #4A9EFF  ", true}, {"#abc", true}, {"#abcd", true}, {"#4a9eff80", true},
        {"#ab", false}, {"#abcde", false}, {"#4a9efg", false}, {"#", false},
        {"rgba(74,158,255,0.28)", true}, {"rgba(255,255,255,.5)", true}, {"rgb( 1 , 2 , 3 )", true},
        {"rgb(1,2,3,4)", true}, {"rgba(1,2,3)", true}, {"rgb(999,0,0)", true}, {"rgb(50%,0,0)", true},
        {"rgb(1,2)", false}, {"rgb(1,2,3,4,5)", false}, {"rgb(1,,3)", false}, {"rgb(-1,2,3)", false},
        {"rgb()", false}, {"rgb(1,2,3", false}, {"RGB(1,2,3)", false}, {"rgb (1,2,3)", false},
        {"rgb(1,2,3);x", false}, {"blue", false}, {"transparent", false}, {"hsl(1,2%,3%)", false},
        {"var(--accent)", false}, {"", false},
    };
    for (const auto& [text, passes] : cases)
        EXPECT_EQ(customize_colour_check(text), passes) << text;
}

TEST(CustomizeValues, FontStackGrammar) {
    EXPECT_TRUE(customize_font_stack_check("Cascadia Code, monospace"));
    EXPECT_TRUE(customize_font_stack_check("\"Segoe UI\", 'Fira Code', sans-serif"));
    // The limit of 600 is inclusive and counts trimmed text: 602 characters with a space at each
    // end pass, 601 letters fail.
    EXPECT_TRUE(customize_font_stack_check(std::string(600, 'a')));
    EXPECT_TRUE(customize_font_stack_check(" " + std::string(600, 'a') + " "));
    EXPECT_FALSE(customize_font_stack_check(std::string(601, 'a')));
    EXPECT_FALSE(customize_font_stack_check("   "));
    for (const char* bad : {"mono; color: red", "a{", "a}", "a<", "a>", "a\\b", "url(x)"})
        EXPECT_FALSE(customize_font_stack_check(bad)) << bad;
}

TEST(CustomizeValues, LengthGrammar) {
    // The unit is optional but must be lower case and touch the number.
    const std::pair<const char*, bool> cases[] = {
        {"8px", true}, {" 8px ", true}, {"8", true}, {"0.5rem", true}, {"1.5em", true}, {"50%", true},
        {"8PX", false}, {"8 px", false}, {"-2px", false}, {"+2px", false}, {".", false}, {".px", false},
        {"1.2.3", false}, {"px", false}, {"8pt", false}, {"", false}, {"8px;", false},
    };
    for (const auto& [text, passes] : cases)
        EXPECT_EQ(customize_length_check(text), passes) << text;
}

}  // namespace values_test
}  // namespace

// A browser tile's rectangle as the page sends it, where it puts the view at a zoom, and the
// tile label rule.
#include <gtest/gtest.h>

#include "core/browser/bounds.hpp"
#include "core/browser/tile_label.hpp"

using namespace corvanta::core;

namespace {
namespace bounds_test {

// Follows a tile's rectangle from the page's JSON to its place on screen. bounds_argument reads it
// into Bounds or gives an exact error text, browser_placement scales the result by the zoom, and
// browser_bounds_shown decides whether it is displayed. Duplicate keys and tile labels have tests
// of their own. Each test is a table or a few direct values, so a new rule usually means a new
// row.
struct BoundsCase {
    const char* arguments;  // the command's arguments as the page sends them
    const char* reason;     // "" when accepted
    // Compared only when the reason is empty; refused rows leave it at its defaults.
    Bounds expected{};
};

// Reading checks shape and type, not size, so a height of -4 is accepted. In both forms visible
// may be left out and is then false: four array elements are enough, while three are refused.
// Array elements are checked in order, so [1,null,3] reports the null and not its length.
TEST(BoundsArgument, ObjectAndArrayFormsWithTheDeserializersReasons) {
    const BoundsCase cases[] = {
        {R"({"bounds":{"x":1,"y":2.5,"width":300,"height":-4,"visible":true}})", "", {1, 2.5, 300, -4, true}},
        {R"({"bounds":{"height":4,"width":3,"y":2,"x":1}})", "", {1, 2, 3, 4, false}},
        {R"({"bounds":{"x":1,"y":2,"width":3,"height":4,"extra":"kept out"}})", "", {1, 2, 3, 4, false}},
        {R"({"bounds":{"x":18446744073709551615,"y":-9,"width":1e9,"height":0.5}})", "",
         {18446744073709551615.0, -9, 1e9, 0.5, false}},
        {R"({"bounds":[1,2,3,4]})", "", {1, 2, 3, 4, false}},
        {R"({"bounds":[1,2,3,4,true]})", "", {1, 2, 3, 4, true}},
        {R"({"bounds":{"x":1,"y":2,"width":3}})", "missing field `height`"},
        {R"({"bounds":{}})", "missing field `x`"},
        {R"({"bounds":{"x":1,"x":2,"y":2,"width":3,"height":4}})", "duplicate field `x`"},
        {R"({"bounds":{"x":1,"y":2,"width":3,"height":4,"visible":true,"visible":false}})", "duplicate field `visible`"},
        // A repeated key the record does not know is ignored like the key itself.
        {R"({"bounds":{"x":1,"y":2,"width":3,"height":4,"z":1,"z":2}})", "", {1, 2, 3, 4, false}},
        {R"({"bounds":{"x":"1","y":2,"width":3,"height":4}})", R"(invalid type: string "1", expected f64)"},
        {R"({"bounds":{"x":1,"y":2,"width":3,"height":4,"visible":1}})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"bounds":{"x":1,"y":2,"width":3,"height":4,"visible":null}})",
         "invalid type: null, expected a boolean"},
        {R"({"bounds":[1,2,3]})", "invalid length 3, expected struct Bounds with 5 elements"},
        {R"({"bounds":[]})", "invalid length 0, expected struct Bounds with 5 elements"},
        {R"({"bounds":[1,2,3,4,false,6]})", "invalid length 6, expected fewer elements in array"},
        {R"({"bounds":[1,2,3,4,5]})", "invalid type: integer `5`, expected a boolean"},
        {R"({"bounds":[1,null,3]})", "invalid type: null, expected f64"},
        {R"({"bounds":"0,0,1,1"})", R"(invalid type: string "0,0,1,1", expected struct Bounds)"},
        {R"({"bounds":null})", "invalid type: null, expected struct Bounds"},
        {R"({"label":"browser-1"})", "command browser_place missing required key bounds"},
    };
    for (const BoundsCase& test : cases) {
        const Json arguments = Json::parse(test.arguments);
        // The raw text goes along with the parsed value because a parsed object no longer shows
        // that a key was given twice.
        auto read = bounds_argument(arguments, test.arguments, "bounds", "browser_place");
        if (*test.reason == '\0') {
            // ASSERT ends the whole test here, since reading a rectangle from a failed result
            // would not be valid; the rows after it are then not run.
            ASSERT_TRUE(read) << test.arguments << ": " << read.error();
            EXPECT_EQ(read->x, test.expected.x) << test.arguments;
            EXPECT_EQ(read->y, test.expected.y) << test.arguments;
            EXPECT_EQ(read->width, test.expected.width) << test.arguments;
            EXPECT_EQ(read->height, test.expected.height) << test.arguments;
            EXPECT_EQ(read->visible, test.expected.visible) << test.arguments;
        } else {
            ASSERT_FALSE(read) << test.arguments;
            // Every refusal carries this prefix, even the one for a missing bounds key, whose
            // reason names the command again.
            EXPECT_EQ(read.error(), std::string("invalid args `bounds` for command `browser_place`: ") + test.reason);
        }
    }
}

TEST(JsonMemberDuplicateKey, OnlyTheKeysDirectlyInsideThatMember) {
    // When several keys repeat, the one whose second use comes first is reported: in a, b, b, a
    // that is b.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"bounds":{"x":1,"y":{"x":1,"x":2}}})", std::nullopt},  // deeper keys belong to another object
        {R"({"label":{"x":1,"x":2},"bounds":{"x":1}})", std::nullopt},
        {R"({"bounds":{"a":1,"b":2,"b":3,"a":4}})", "b"},
        {R"({"bounds":{"x":1,"x":1},"bounds":{"x":1}})", std::nullopt},  // the last one given is read
        {R"({"bounds":[{"x":1,"x":2}]})", std::nullopt},
        {R"({"bounds":{"x":1,"x":2})", std::nullopt},  // not JSON
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(json_member_duplicate_key(text, "bounds"), expected) << text;
}

TEST(BrowserPlacement, ZoomScalesEverythingAndASizeNeverFallsBelowOnePixel) {
    // Position and size are all multiplied by the zoom: 100 * 1.25 = 125 and 300 * 1.25 = 375.
    const BrowserPlacement at_125 = browser_placement(Bounds{100, 40, 300, 200, true}, 1.25);
    EXPECT_DOUBLE_EQ(at_125.x, 125);
    EXPECT_DOUBLE_EQ(at_125.y, 50);
    EXPECT_DOUBLE_EQ(at_125.width, 375);
    EXPECT_DOUBLE_EQ(at_125.height, 250);

    // Only sizes are raised to 1. Positions may be negative or fractional, so -10 * 0.5 stays -5
    // and 0.4 * 0.5 stays 0.2.
    const BrowserPlacement thin = browser_placement(Bounds{-10, 0.4, 1, 0, true}, 0.5);
    EXPECT_DOUBLE_EQ(thin.x, -5);
    EXPECT_DOUBLE_EQ(thin.y, 0.2);
    EXPECT_DOUBLE_EQ(thin.width, 1);  // 0.5 logical pixels would be none
    EXPECT_DOUBLE_EQ(thin.height, 1);
}

TEST(BrowserPlacement, APlaceShowsOnlyAVisibleRectangleOfAtLeastOneCssPixel) {
    // The limit applies to width and height separately and includes 1 itself: 0.99 hides a tile
    // however long its other side is. A negative position does not hide it.
    const std::pair<Bounds, bool> cases[] = {
        {{0, 0, 1, 1, true}, true},    {{0, 0, 0.5, 100, true}, false}, {{0, 0, 100, 0.99, true}, false},
        {{0, 0, 100, 100, false}, false}, {{-50, -50, 1e9, 1e9, true}, true},
    };
    for (const auto& [bounds, shown] : cases)
        EXPECT_EQ(browser_bounds_shown(bounds), shown) << bounds.width << " x " << bounds.height;
}

TEST(BrowserLabel, ThePrefixExactlyAndNothingElse) {
    // The match is case-sensitive and anchored at the start, and the bare prefix with nothing
    // after it is accepted.
    const std::pair<const char*, bool> cases[] = {
        {"browser-", true},         {"browser-7f3a", true}, {"browser", false},
        {"Browser-1", false},       {"BROWSER-1", false},   {"", false},
        {"xbrowser-1", false},      {"browser_1", false},
    };
    for (const auto& [label, valid] : cases)
        EXPECT_EQ(browser_label_valid(label), valid) << label;
}

}  // namespace bounds_test
}  // namespace

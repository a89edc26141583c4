// Monitor identities, finding a remembered monitor, and centring a window on one.
#include <cmath>

#include <gtest/gtest.h>

#include "core/windows/displays.hpp"

using namespace corvanta::core;

namespace {
namespace displays_test {

TEST(DisplayId, IsTheLow53BitsOfTheTruncatedLogicalRect) {
    // 2880 × 1800 at 150 %.
    const DisplayRect scaled = display_logical(0, 0, 2880, 1800, 1.5);
    // Pixels are divided by the scale: 2880 / 1.5 = 1920 and 1800 / 1.5 = 1200.
    EXPECT_EQ(display_rect_json(scaled).dump(), R"({"x":0.0,"y":0.0,"width":1920.0,"height":1200.0})");
    // Pins the hash itself. The other checks only compare ids with each other or with a bound, so
    // they would still pass if the formula changed and stored ids stopped matching.
    EXPECT_EQ(display_id(scaled), 5656555255091620ull);

    // Fractional sizes stay unrounded while the id truncates them.
    const DisplayRect fractional = display_logical(1366, 0, 1366, 768, 1.25);
    // The corner is scaled along with the size: 1366 / 1.25 = 1092.8 for both, and 768 / 1.25 =
    // 614.4. Rounding instead of truncating would hash 1093 here.
    EXPECT_DOUBLE_EQ(fractional.width, 1092.8);
    EXPECT_EQ(display_id(fractional), display_id({1092, 0, 1092, 614}));

    // A monitor to the left hashes its negative corner, and differs from its mirror.
    EXPECT_NE(display_id({-1920, 0, 1920, 1080}), display_id({1920, 0, 1920, 1080}));
    // Below 2^53 an id is held exactly by a double, and so by a JSON number.
    EXPECT_LT(display_id({-1920, 0, 1920, 1080}), 1ull << 53);
    // NaN counts as 0 and huge values saturate instead of overflowing.
    EXPECT_EQ(display_id({NAN, 0, 1920, 1200}), display_id({0, 0, 1920, 1200}));
    // 9.3e18 is already past the signed 64-bit maximum of about 9.22e18, so both corners saturate
    // to the same value.
    EXPECT_EQ(display_id({1e300, 0, 1, 1}), display_id({9.3e18, 0, 1, 1}));
    EXPECT_NE(display_id({1e300, 0, 1, 1}), display_id({-1e300, 0, 1, 1}));
}

TEST(DisplayFind, ById_ThenByExactCorner_ElseNothing) {
    DisplayList list;
    list.displays.push_back({{0, 0, 1920, 1200}, {0, 0, 1920, 1160}, 11});
    list.displays.push_back({{1920, 0, 1920, 1200}, {1920, 0, 1920, 1160}, 22});
    // The id outranks the corner: 0, 0 belongs to the first monitor, yet 22 picks the second. The
    // result points into the list itself, so it is good only while the vector stays unchanged.
    EXPECT_EQ(display_find(list, {22, 0, 0}), &list.displays[1]);
    EXPECT_EQ(display_find(list, {99, 1920, 0}), &list.displays[1]) << "an id that changed is found by its corner";
    EXPECT_EQ(display_find(list, {}), &list.displays[0]) << "an empty reference is the monitor at 0, 0";
    EXPECT_EQ(display_find(list, {99, 1920.5, 0}), nullptr);
}

TEST(WindowCenterPlace, ShrinksToTheAreaAndRoundsHalvesAwayFromZero) {
    struct Case {
        double width, height;
        DisplayRect area;
        CenteredPlace expected;
    };
    // The expected values are width, height, x, y. In the first row x = 1920 + (1920 - 800) / 2 =
    // 2480 and y = (1040 - 600) / 2 = 220.
    const Case cases[] = {
        {800, 600, {1920, 0, 1920, 1040}, {800, 600, 2480, 220}},
        {4000, 3000, {1920, 0, 1920, 1040}, {1920, 1040, 1920, 0}},  // larger: the area's corner
        {800, 600, {0, 0, 1001, 600}, {800, 600, 101, 0}},           // round(100.5) = 101
        {800, 600, {-1001, 0, 1001, 600}, {800, 600, -901, 0}},      // round(-900.5) = -901
        {NAN, 600, {0, 0, 1000, 800}, {NAN, 600, NAN, 100}},         // the window's own NaN wins
    };
    for (const auto& [width, height, area, expected] : cases) {
        const CenteredPlace place = window_center_place(width, height, area);
        // NaN never equals itself, so a plain == would fail the last row.
        auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
        EXPECT_TRUE(same(place.width, expected.width) && same(place.height, expected.height) &&
                    same(place.x, expected.x) && same(place.y, expected.y))
            << width << "×" << height << " gave " << place.width << "×" << place.height << " at " << place.x << ","
            << place.y;
    }
}

TEST(DisplayContains, TakesTheLeftAndTopEdgeButNotTheRightOrBottom) {
    const DisplayRect rect{1920, 0, 1920, 1200};
    EXPECT_TRUE(display_contains(rect, 1920, 0));
    // 3840 = 1920 + 1920 is where a neighbour on the right would start; leaving it out keeps a
    // point on a shared edge from belonging to both.
    EXPECT_FALSE(display_contains(rect, 3840, 10));
    EXPECT_FALSE(display_contains(rect, 2000, 1200));
}

}  // namespace displays_test
}  // namespace

// Where studio_move sends a window, and what its payload is read as.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/studio/window_move.hpp"

using namespace corvanta::core;

namespace {
namespace window_move_test {

// Checks how a stored monitor reference turns into a physical rectangle for a window, and how a
// move request's JSON yields a window handle and a focus choice. The monitors are invented: each
// work area shares its monitor's origin and width but is shorter, so a result taken from the full
// bounds would show in the height. Ids are computed from the bounds, which is why tests using this
// helper read them back from the list.
DisplayGeometry display(double x, double y, double width, double height, double work_height) {
    DisplayGeometry geometry;
    geometry.bounds = {x, y, width, height};
    geometry.work_area = {x, y, width, work_height};
    geometry.id = display_id(geometry.bounds);
    return geometry;
}

TEST(StudioMoveTarget, ChoosesByIdThenOriginAndScalesTheWorkArea) {
    DisplayList list;
    list.displays = {display(0, 0, 1920, 1080, 1040), display(1920, 0, 1280, 720, 680)};
    const std::uint64_t left = list.displays[0].id, right = list.displays[1].id;
    // The scales are matched to monitors by id, so they must use the ids computed above.
    const std::vector<DisplayScale> scales = {{left, 1.0}, {right, 1.5}};
    struct Case {
        DisplayPos reference;
        std::optional<PhysicalRect> expected;
    };
    // The right monitor at scale 1.5 gives x 1920 * 1.5 = 2880, width 1280 * 1.5 = 1920 and height
    // 680 * 1.5 = 1020. The full height of 720 would have given 1080. An origin must match
    // exactly: half a unit off, or a point inside a monitor, finds nothing.
    const Case cases[] = {
        // The id wins over an origin that names the other monitor.
        {{static_cast<std::int64_t>(right), 0, 0}, PhysicalRect{2880, 0, 1920, 1020}},
        {{static_cast<std::int64_t>(left), 1920, 0}, PhysicalRect{0, 0, 1920, 1040}},
        // An id that no longer exists: the exact origin finds the monitor.
        {{42, 1920, 0}, PhysicalRect{2880, 0, 1920, 1020}},
        {{42, 1920.5, 0}, std::nullopt},
        {{42, 5, 5}, std::nullopt},
    };
    for (const auto& [reference, expected] : cases) {
        const auto target = studio_move_target(list, reference, scales);
        // This stops the test on a mismatch, so the target is not read when it is empty.
        ASSERT_EQ(target.has_value(), expected.has_value()) << reference.id << " " << reference.x;
        if (expected) {
            EXPECT_EQ(target->x, expected->x);
            EXPECT_EQ(target->y, expected->y);
            EXPECT_EQ(target->width, expected->width);
            EXPECT_EQ(target->height, expected->height);
        }
    }
}

TEST(StudioMoveTarget, AScaleOfOneAndAHalfOnA1280By680WorkArea) {
    DisplayList list;
    list.displays = {display(0, 0, 1280, 720, 680)};
    const auto target = studio_move_target(list, {static_cast<std::int64_t>(list.displays[0].id), 0, 0},
                                           {{list.displays[0].id, 1.5}});
    ASSERT_TRUE(target);
    // window_place insets this by 60: 60, 60 to 1860, 960.
    EXPECT_EQ(target->x + 60, 60);
    EXPECT_EQ(target->y + 60, 60);
    // 1280 * 1.5 = 1920 less 60 is 1860, and 680 * 1.5 = 1020 less 60 is 960.
    EXPECT_EQ(target->x + target->width - 60, 1860);
    EXPECT_EQ(target->y + target->height - 60, 960);
}

TEST(StudioMoveTarget, RoundsHalvesAwayFromZeroAndHoldsTo32Bits) {
    DisplayList list;
    DisplayGeometry odd;
    odd.bounds = {-0.5, 0, 100, 100};
    // With scale 1.0, -0.5 becomes -1 and 0.5 becomes 1, where rounding to even would give 0 for
    // both. 1e12 is held at the 32-bit maximum and NaN becomes 0, since converting either straight
    // to an integer is undefined in C++.
    odd.work_area = {-0.5, 0.5, 1e12, std::numeric_limits<double>::quiet_NaN()};
    odd.id = 7;
    list.displays = {odd};
    // No scale listed for the monitor: 1.0.
    const auto target = studio_move_target(list, {7, 0, 0}, {{8, 3.0}});
    ASSERT_TRUE(target);
    EXPECT_EQ(target->x, -1);
    EXPECT_EQ(target->y, 1);
    EXPECT_EQ(target->width, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(target->height, 0);
}

TEST(WindowHandleOf, OnlyIntegersThatFit64SignedBits) {
    // Zero and negative handles pass, as the reader judges type and range and not whether a window
    // exists. 2.0 is refused because it parses as a float, and 9223372036854775808 is one above
    // the signed maximum.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {R"({"hwnd": 4194305})", 4194305},
        {R"({"hwnd": -5})", -5},
        {R"({"hwnd": 0})", 0},
        {R"({"hwnd": 9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
        {R"({"hwnd": 9223372036854775808})", std::nullopt},
        {R"({"hwnd": 1.5})", std::nullopt},
        {R"({"hwnd": 2.0})", std::nullopt},
        {R"({"hwnd": "4194305"})", std::nullopt},
        {R"({"hwnd": null})", std::nullopt},
        {R"({"pid": 3})", std::nullopt},
        {R"([1])", std::nullopt},
        {R"(7)", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(window_handle_of(Json::parse(text)), expected) << text;
}

TEST(WindowMoveFocus, OnlyABooleanDecides) {
    EXPECT_TRUE(window_move_focus(Json::parse(R"({"hwnd": 1})")));
    EXPECT_FALSE(window_move_focus(Json::parse(R"({"focus": false})")));
    // The number 0 does not count as false, so focus stays on, just as when the key is missing.
    EXPECT_TRUE(window_move_focus(Json::parse(R"({"focus": 0})")));
    EXPECT_TRUE(window_move_focus(Json::parse(R"({"focus": true})")));
}

}  // namespace window_move_test
}  // namespace

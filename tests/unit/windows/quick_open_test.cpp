// The monitor quick open chooses: the saved one found again, the one under the pointer, and the
// fall-backs when neither is there.
#include <gtest/gtest.h>

#include "core/windows/quick_open.hpp"

using namespace corvanta::core;

namespace {
namespace quick_open_test {

// Two monitors side by side with a 100-pixel gap, the second one primary.
DisplayList two_monitors(bool with_primary = true) {
    DisplayList list;
    list.displays.push_back({{0, 0, 1000, 800}, {0, 0, 1000, 760}, 11});
    list.displays.push_back({{1100, 0, 1000, 800}, {1100, 0, 1000, 760}, 22});
    // Left unset otherwise, which lets the cases reach the last fall-back, the first monitor.
    if (with_primary)
        list.primary = list.displays[1];
    return list;
}

Json normal(const char* stored) {
    const Json value = Json::parse(stored);
    // Choices are made from settings that went through the reader, so the cases below also cover
    // how stored values are normalised.
    return quickopen_settings_read(&value);
}

std::uint64_t chosen(const char* stored, const DisplayList& list, std::optional<std::pair<double, double>> cursor = {}) {
    const auto display = quickopen_place(normal(stored), list, cursor);
    // 0 stands for no monitor, which works only because the ids used in these lists are not zero.
    return display ? display->id : 0;
}

TEST(QuickOpenSettings, UnknownValuesFallBackToTheirDefaults) {
    // The result has a fixed set of keys: the missing hotkey is filled in, the unknown "more" is
    // dropped, and a display that is not an object becomes null.
    EXPECT_EQ(normal(R"({"place": "left", "toggle": "no", "display": 2, "more": 1})").dump(),
              R"({"hotkey":"","place":"stay","display":null,"toggle":true})");
    EXPECT_FALSE(quickopen_toggle_get(normal(R"({"toggle": false})")));
    // Only a real boolean false turns the toggle off; the number 0 counts as unknown and gives the
    // default, true.
    EXPECT_TRUE(quickopen_toggle_get(normal(R"({"toggle": 0})")));
    EXPECT_TRUE(quickopen_toggle_get(Json(nullptr)));
}

TEST(QuickOpenPlace, SavedDisplayByIdThenPositionThenPrimaryThenFirst) {
    const auto list = two_monitors();
    // Id and position disagree here, and the id wins.
    EXPECT_EQ(chosen(R"({"place": "display", "display": {"id": 11, "x": 1100, "y": 0}})", list), 11u);
    EXPECT_EQ(chosen(R"({"place": "display", "display": {"id": 99, "x": 1100, "y": 0}})", list), 22u)
        << "an id that is gone, found by its position";
    // The point 5, 0 lies inside the first monitor but is not its corner, so the position does not
    // match and the primary is taken.
    EXPECT_EQ(chosen(R"({"place": "display", "display": {"id": 99, "x": 5, "y": 0}})", list), 22u);
    // With no saved display the primary is chosen, not the monitor at 0, 0.
    EXPECT_EQ(chosen(R"({"place": "display"})", list), 22u);
    EXPECT_EQ(chosen(R"({"place": "display", "display": {"id": 99, "x": 5, "y": 0}})", two_monitors(false)), 11u);
}

TEST(QuickOpenPlace, PointerMonitorOrNearestCentre) {
    const auto list = two_monitors();
    const char* cursor = R"({"place": "cursor"})";
    EXPECT_EQ(chosen(cursor, list, std::pair{1500.0, 400.0}), 22u);
    EXPECT_EQ(chosen(cursor, list, std::pair{0.0, 0.0}), 11u);
    // The centres are at x = 500 and x = 1600. From 1000 the distances are 500 and 600; from 1060
    // they are 560 and 540; from 1050 both are 550, and the earlier monitor is kept.
    EXPECT_EQ(chosen(cursor, list, std::pair{1000.0, 400.0}), 11u) << "right edge is outside, nearer the first";
    EXPECT_EQ(chosen(cursor, list, std::pair{1060.0, 400.0}), 22u) << "in the gap, nearer the second centre";
    EXPECT_EQ(chosen(cursor, list, std::pair{1050.0, 400.0}), 11u) << "equally near: the earlier one stays";
    EXPECT_EQ(chosen(cursor, list), 22u) << "no pointer: the primary";
    EXPECT_EQ(chosen(cursor, two_monitors(false)), 11u) << "no pointer, no primary: the first";

    // Overlapping monitors (a mirrored one): the first in the list wins.
    DisplayList mirrored = list;
    mirrored.displays.insert(mirrored.displays.begin(), {{1100, 0, 1000, 800}, {1100, 0, 1000, 760}, 33});
    // The pointer is inside both 33 and 22, which share one rectangle.
    EXPECT_EQ(chosen(cursor, mirrored, std::pair{1500.0, 400.0}), 33u);
}

TEST(QuickOpenPlace, StayOrNoMonitorsIsNowhere) {
    // The pointer is on a monitor, but "stay" ignores it.
    EXPECT_EQ(chosen(R"({"place": "stay"})", two_monitors(), std::pair{1500.0, 400.0}), 0u);
    EXPECT_EQ(chosen(R"({"place": "display"})", DisplayList{}), 0u);
    EXPECT_EQ(chosen(R"({"place": "cursor"})", DisplayList{}, std::pair{1.0, 1.0}), 0u);
}

}  // namespace quick_open_test
}  // namespace

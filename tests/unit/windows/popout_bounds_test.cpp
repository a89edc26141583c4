// How a popped-out window opens from the dashboard's payload: size floors, rounding, the remembered
// monitor, and payload numbers that must not put the window out of reach.
#include <gtest/gtest.h>

#include "core/windows/popout_bounds.hpp"

using namespace corvanta::core;

namespace {
namespace popout_bounds_test {

// Two side-by-side monitors, the right one first as the system may list them; a taskbar of 40 at
// the bottom of each.
DisplayList two_monitors() {
    DisplayList list;
    list.displays.push_back({{1920, 0, 1920, 1200}, {1920, 0, 1920, 1160}, 22});
    list.displays.push_back({{0, 0, 1920, 1200}, {0, 0, 1920, 1160}, 11});
    list.primary = list.displays[1];
    return list;
}

using Position = std::optional<std::pair<double, double>>;

TEST(PopoutOpening, SizeAndPlaceFromBoundsAndDisplay) {
    struct Case {
        const char* payload;
        int width, height;
        Position position;
    };
    const Case cases[] = {
        {R"(null)", 760, 460, std::nullopt},
        {R"("a string")", 760, 460, std::nullopt},
        {R"({})", 760, 460, std::nullopt},
        {R"({"bounds":{"width":100,"height":100}})", 360, 220, std::nullopt},
        {R"({"bounds":{"width":800.6}})", 801, 460, std::nullopt},
        {R"({"bounds":{"width":800.5,"height":300.4}})", 801, 300, std::nullopt},
        {R"({"bounds":{"x":100,"width":800,"height":500}})", 800, 500, std::nullopt},  // x without y
        {R"({"bounds":{"x":100.5,"y":-0.4,"width":800,"height":500}})", 800, 500, std::pair{101.0, -0.0}},
        {R"({"bounds":{"x":"100","y":"100","width":"800","height":"500"}})", 760, 460, std::nullopt},
        // Found by its corner though the id changed: a centre on it keeps the position.
        {R"({"display":{"id":5,"x":1920,"y":0},"bounds":{"x":2000,"y":100,"width":800,"height":500}})", 800, 500,
         std::pair{2000.0, 100.0}},
        // Found by id, the centre lies on the other monitor: centred on the found work area.
        {R"({"display":{"id":22},"bounds":{"x":100,"y":100,"width":800,"height":500}})", 800, 500,
         std::pair{2480.0, 330.0}},
        // Found, no position: centred; larger than the work area: at its corner.
        {R"({"display":{"id":22,"x":0,"y":0}})", 760, 460, std::pair{2500.0, 350.0}},
        {R"({"display":{"id":22},"bounds":{"width":3000,"height":2000}})", 3000, 2000, std::pair{1920.0, 0.0}},
        // An empty reference is the monitor at 0, 0.
        {R"({"display":{}})", 760, 460, std::pair{580.0, 350.0}},
        // A monitor that is gone: the reference is ignored, the bounds stand.
        {R"({"display":{"id":9,"x":5000,"y":0},"bounds":{"x":300,"y":200,"width":800,"height":500}})", 800, 500,
         std::pair{300.0, 200.0}},
        {R"({"display":"DP-1","bounds":{"x":300,"y":200,"width":800,"height":500}})", 800, 500,
         std::pair{300.0, 200.0}},
        // An id beyond 64 signed bits reads as 0 and finds the monitor at 0, 0 by its corner.
        {R"({"display":{"id":9223372036854775808}})", 760, 460, std::pair{580.0, 350.0}},
        // Numbers no window system can take fall back to the defaults.
        {R"({"bounds":{"x":1e300,"y":0,"width":1e300,"height":-1e300}})", 760, 460, std::nullopt},
        // A centre on no monitor at all is brought to the primary's work area.
        {R"({"bounds":{"x":-5000,"y":100,"width":800,"height":500}})", 800, 500, std::pair{560.0, 330.0}},
        {R"({"display":{"id":9,"x":5000,"y":0},"bounds":{"x":9000,"y":9000,"width":800,"height":500}})", 800, 500,
         std::pair{560.0, 330.0}},
    };
    const DisplayList displays = two_monitors();
    for (const auto& [text, width, height, position] : cases) {
        const PopoutOpening opening = popout_opening_read(Json::parse(text), displays);
        EXPECT_EQ(opening.width, width) << text;
        EXPECT_EQ(opening.height, height) << text;
        EXPECT_EQ(opening.position, position) << text;
    }
}

TEST(PopoutOpening, NonFiniteBoundsKeepTheDefaults) {
    // JSON text cannot hold NaN; a payload built in the host can.
    Json payload = {{"bounds", {{"x", NAN}, {"y", 10}, {"width", INFINITY}, {"height", NAN}}}};
    const PopoutOpening opening = popout_opening_read(payload, two_monitors());
    EXPECT_EQ(opening.width, 760);
    EXPECT_EQ(opening.height, 460);
    EXPECT_FALSE(opening.position);
}

TEST(PopoutOpening, PositionIsKeptWhenNoMonitorsAreKnown) {
    const PopoutOpening opening =
        popout_opening_read(Json::parse(R"({"bounds":{"x":-5000,"y":0,"width":800,"height":500}})"), DisplayList{});
    EXPECT_EQ(opening.position, (Position{std::pair{-5000.0, 0.0}}));
}

TEST(PopoutOpening, TitlePinAndLevel) {
    struct Case {
        const char* payload;
        const char* title;
        bool pinned;
        double level;
    };
    const Case cases[] = {
        {R"({})", "Corvanta", false, 1.0},
        {R"({"title":"","pinned":true,"opacity":0})", "", true, 0.2},
        {R"({"title":"build","pinned":"true","opacity":7})", "build", false, 1.0},
        {R"({"title":5,"pinned":1,"opacity":"0.5"})", "Corvanta", false, 1.0},
        {R"({"opacity":0.55})", "Corvanta", false, 0.55},
    };
    for (const auto& [text, title, pinned, level] : cases) {
        const PopoutOpening opening = popout_opening_read(Json::parse(text), DisplayList{});
        EXPECT_EQ(opening.title, title) << text;
        EXPECT_EQ(opening.pinned, pinned) << text;
        EXPECT_DOUBLE_EQ(opening.level, level) << text;
    }
}

}  // namespace popout_bounds_test
}  // namespace

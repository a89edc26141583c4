// The dashboard window's saved bounds, its frame correction and its transparency level.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/settings/opacity.hpp"
#include "core/settings/window_bounds.hpp"

using namespace corvanta::core;

namespace {
namespace window_bounds_test {

// Checks the numbers that decide where the dashboard window opens and how transparent it is. Saved
// bounds are read from JSON, fitted to the monitors' work areas and corrected for the window
// frame; in the other direction, physical bounds are turned back into the JSON object to save.
// Input that cannot be used falls back to a default size, no position or full opacity.
TEST(WindowBounds, ReadTakesNumbersOfAnyFormAndDefaultsTheRest) {
    struct Case {
        Json window;
        std::optional<double> x, y;
        double width, height;
        bool maximized;
    };
    // JSON text cannot express NaN, so these values are built directly instead of being parsed.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A position needs both coordinates: x alone, or x beside a NaN or 1e308, drops the pair.
    // Width and height are judged separately, so "1200" falls back to 1400 while 700 is kept.
    // Sizes of zero or less are refused, and 32767 is still accepted.
    const Case cases[] = {
        {Json::object(), {}, {}, 1400, 900, false},
        {Json("wide"), {}, {}, 1400, 900, false},
        {{{"x", 100}, {"y", -80}, {"width", 1000u}, {"height", 600.5}, {"maximized", true}}, 100, -80, 1000, 600.5, true},
        {{{"x", 100}}, {}, {}, 1400, 900, false},
        {{{"width", "1200"}, {"height", 700}, {"maximized", 1}}, {}, {}, 1400, 700, false},
        {{{"x", nan}, {"y", 0}, {"width", nan}, {"height", 1e308}}, {}, {}, 1400, 900, false},
        {{{"x", 1e308}, {"y", 0}, {"width", -5}, {"height", 0}}, {}, {}, 1400, 900, false},
        {{{"x", 32767}, {"y", -32767}, {"width", 32767}, {"height", 1}}, 32767, -32767, 32767, 1, false},
    };
    for (const auto& c : cases) {
        SavedBounds read = saved_bounds_read(&c.window);
        EXPECT_EQ(read.x, c.x) << c.window.dump();
        EXPECT_EQ(read.y, c.y) << c.window.dump();
        EXPECT_EQ(read.width, c.width) << c.window.dump();
        EXPECT_EQ(read.height, c.height) << c.window.dump();
        EXPECT_EQ(read.maximized, c.maximized) << c.window.dump();
    }
    EXPECT_EQ(saved_bounds_read(nullptr).width, 1400);
}

TEST(WindowBounds, FitDropsAPositionOnNoMonitorAndKeepsTheSizeInTheWorkArea) {
    // The second monitor lies to the right of the first, covering x from 1600 to 2880.
    const std::vector<AreaRect> areas{{0, 0, 1600, 1000}, {1600, 0, 1280, 1024}};
    auto placed = [&](std::optional<double> x, std::optional<double> y, double width, double height) {
        SavedBounds bounds;
        bounds.x = x;
        bounds.y = y;
        bounds.width = width;
        bounds.height = height;
        return saved_bounds_fit(bounds, areas);
    };
    SavedBounds kept = placed(100, 80, 1000, 600);
    EXPECT_EQ(kept.x, 100);
    EXPECT_EQ(kept.width, 1000);
    // The size is capped by the monitor holding the position, not by the first one. The position
    // is not moved, although 1700 + 1280 reaches past 2880.
    SavedBounds second = placed(1700, 10, 2000, 2000);
    EXPECT_EQ(second.x, 1700);
    EXPECT_EQ(second.width, 1280);
    EXPECT_EQ(second.height, 1024);
    SavedBounds gone = placed(5000, 4000, 1000, 600);
    EXPECT_FALSE(gone.x);
    EXPECT_FALSE(gone.y);
    // Its title bar above the screen cannot be reached, though the rest of it would show.
    EXPECT_FALSE(placed(100, -300, 1000, 600).x);
    // Without a position the first area sets the cap.
    SavedBounds unplaced = placed({}, {}, 3000, 2000);
    EXPECT_EQ(unplaced.width, 1600);
    EXPECT_EQ(unplaced.height, 1000);
    // With no areas known there is nothing to judge the position against, so it is kept.
    EXPECT_EQ(saved_bounds_fit(SavedBounds{5000, 4000, 3000, 2000, false}, {}).x, 5000);
}

TEST(WindowBounds, FrameCorrectionGivesTheSavedOuterSizeAboveTheMinimum) {
    // The frame is outer minus inner, 1016 - 1000 = 16 and 939 - 900 = 39, so the inner size
    // becomes 1000 - 16 = 984 by 600 - 39 = 561.
    InnerSize framed = frame_corrected_inner(1000, 600, 1, 1016, 939, 1000, 900);
    EXPECT_EQ(framed.width, 984);
    EXPECT_EQ(framed.height, 561);
    // 800 - 16 = 784 and 500 - 39 = 461 are both raised to the minimum of 900 by 560.
    InnerSize small = frame_corrected_inner(800, 500, 1, 1016, 939, 1000, 900);
    EXPECT_EQ(small.width, 900);
    EXPECT_EQ(small.height, 560);
    // Physical sizes at scale 2 are halved before the frame is taken.
    InnerSize scaled = frame_corrected_inner(1000, 600, 2, 2032, 1878, 2000, 1800);
    EXPECT_EQ(scaled.width, 984);
    EXPECT_EQ(scaled.height, 561);
    // An outer size read smaller than the inner one is no negative frame.
    EXPECT_EQ(frame_corrected_inner(1000, 600, 1, 10, 10, 1000, 900).width, 1000);
}

TEST(WindowBounds, SavedObjectIsWholeFloatsHalvesAwayFromZero) {
    // Divided by the scale of 2, 2001 gives 1000.5 and then 1001, and -301 gives -150.5 and then
    // -151.
    Json saved = window_bounds_json(2, 2001, 1200, 301, -301, true);
    EXPECT_EQ(saved.dump(), R"({"x":151.0,"y":-151.0,"width":1001.0,"height":600.0,"maximized":true})");
    // A scale of 0 makes the divisions infinite or NaN, which have no JSON number and become null.
    Json odd = window_bounds_json(0, 10, 10, 0, 1, false);
    EXPECT_TRUE(odd["width"].is_null());
    EXPECT_TRUE(odd["x"].is_null());  // 0 / 0
}

TEST(Opacity, OnlyAFadedMainWindowIsTransparent) {
    // The level is held between 0.2 and 1.0, and a missing or non-numeric one counts as 0.75. It
    // applies only if opacityFaded is the value true; the number 1 leaves the window opaque.
    const std::pair<Json, double> cases[] = {
        {{{"opacityFaded", false}, {"opacity", 0.3}}, 1.0},
        {{{"opacityFaded", true}, {"opacity", 0.1}}, 0.2},
        {{{"opacityFaded", true}}, 0.75},
        {{{"opacityFaded", true}, {"opacity", "0.5"}}, 0.75},
        {{{"opacityFaded", true}, {"opacity", 0.5}}, 0.5},
        {{{"opacityFaded", true}, {"opacity", 7}}, 1.0},
        {{{"opacityFaded", true}, {"opacity", std::numeric_limits<double>::infinity()}}, 1.0},
        {{{"opacityFaded", 1}, {"opacity", 0.5}}, 1.0},
        {Json(nullptr), 1.0},
    };
    for (const auto& [settings, level] : cases)
        EXPECT_EQ(main_opacity_level(settings), level) << settings.dump();
    // 0.75 × 255 is 191.25, which gives 191. Levels outside 0 to 1 are clamped so that they fit a
    // byte.
    EXPECT_EQ(window_alpha_byte(0.75), 191);
    EXPECT_EQ(window_alpha_byte(0.2), 51);
    EXPECT_EQ(window_alpha_byte(1.5), 255);
    EXPECT_EQ(window_alpha_byte(-1), 0);
}

}  // namespace window_bounds_test
}  // namespace

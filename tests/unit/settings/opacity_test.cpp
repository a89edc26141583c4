// The level rule, the faded level and the alpha byte a level gives.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/settings/opacity.hpp"

using namespace corvanta::core;

namespace {
namespace opacity_test {

// Checks how a stored opacity becomes a usable level and then an alpha byte. Finite levels are
// held between 0.2 and 1.0, and non-finite ones become solid, so minus infinity gives 1.0 and not
// the lower bound.
TEST(OpacityLevel, ClampedAndNonFiniteIsSolid) {
    const std::pair<double, double> cases[] = {
        {0.05, 0.2}, {0.2, 0.2}, {0.5, 0.5}, {3, 1.0}, {-1, 0.2},
        {NAN, 1.0},  {std::numeric_limits<double>::infinity(), 1.0}, {-std::numeric_limits<double>::infinity(), 1.0},
    };
    for (const auto& [stored, level] : cases)
        EXPECT_EQ(opacity_level(stored), level) << stored;
}

// Numbers follow the level rule, so 0 gives 0.2. A string, a boolean or settings that are no
// object give 0.75.
TEST(OpacityLevel, FadedLevelIgnoresTheFlagAndDefaultsWhenNotANumber) {
    const std::pair<Json, double> cases[] = {
        {Json::object(), 0.75},
        {{{"opacity", true}}, 0.75},
        {{{"opacity", "0.5"}}, 0.75},
        {{{"opacity", 0.4}, {"opacityFaded", false}}, 0.4},
        {{{"opacity", 0}}, 0.2},
        {{{"opacity", 2u}}, 1.0},
        {Json(nullptr), 0.75},
    };
    for (const auto& [settings, level] : cases)
        EXPECT_EQ(faded_opacity_level(settings), level) << settings.dump();
}

// The level is scaled by 255: 0.5 gives 127.5 and so 128, 0.75 gives 191.25 and so 191. The lower
// bound is not applied here, as 0.0 stays 0.
TEST(WindowAlphaByte, RoundsHalfAwayFromZero) {
    const std::pair<double, int> cases[] = {{0.5, 128}, {0.75, 191}, {0.2, 51}, {1.0, 255}, {NAN, 255}, {0.0, 0}};
    for (const auto& [level, alpha] : cases)
        EXPECT_EQ(window_alpha_byte(level), alpha) << level;
}

}  // namespace opacity_test
}  // namespace

// The size a tile view keeps while its rectangle changes from frame to frame.
#include <gtest/gtest.h>

#include "platform/linux/shell/tile_clip.hpp"

using corvanta::platform::linux_shell::view_size_moving;
using corvanta::platform::linux_shell::ViewSize;

namespace {
namespace tile_clip_test {

TEST(TileViewSize, StripsOfAScrollNeverShrinkTheView) {
    ViewSize view{600, 700};
    for (int height : {650, 400, 120, 1})
        view = view_size_moving(view, ViewSize{600, height}, 1000);
    EXPECT_EQ(view, (ViewSize{600, 700}));
}

TEST(TileViewSize, GrowsByHalfAgainAndNeverPastTheWindow) {
    struct Case {
        int current;
        int wanted;
        int expected;
    };
    const Case cases[] = {
        {100, 101, 150},   // a step of half again
        {100, 180, 180},   // a step too small for what is wanted
        {800, 810, 1000},  // the window is the limit
        {1000, 1200, 1200},  // a rectangle beyond the window still gets what it asks
        {1, 12, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view_size_moving(ViewSize{600, c.current}, ViewSize{600, c.wanted}, 1000).height, c.expected)
            << c.current << " -> " << c.wanted;
    }
}

TEST(TileViewSize, WidthFollowsExactly) {
    EXPECT_EQ(view_size_moving(ViewSize{600, 700}, ViewSize{420, 700}, 1000).width, 420);
    EXPECT_EQ(view_size_moving(ViewSize{600, 700}, ViewSize{800, 700}, 1000).width, 800);
}

}  // namespace tile_clip_test
}  // namespace

// Studio's windows on the test display through the platform layer: the dialog in front, where the
// focus is, the rectangle a capture takes, and handles that name no window (which must never end
// the process through an X error).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/windows.hpp"
#include "tests/integration/media/media_support.hpp"

namespace corvanta {
namespace {
namespace windows_test {

// Drives the platform window calls against real windows on an X display. Each test starts child
// processes that open a window, takes the window's handle from the child's output, and passes it
// to the platform layer. The child objects must stay in scope while their windows are being
// checked. Without a display the tests are skipped.
class XFocusStudioWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, so window_start can build a string from
        // DISPLAY without meeting a null pointer.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
    }

    // The stand-in and its X id; `dialog` waits for the dialog too.
    std::unique_ptr<test::LineChild> window_start(std::vector<std::string> args, std::int64_t& handle,
                                                  bool dialog = false) {
        // xvfb-run's display takes its cookie from XAUTHORITY.
        std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", std::getenv("DISPLAY")}};
        if (const char* cookie = std::getenv("XAUTHORITY"))
            env.emplace_back("XAUTHORITY", cookie);
        auto child = std::make_unique<test::LineChild>(
            test::spawn_of(CORVANTA_FAKE_STUDIO_WINDOW, std::move(args), std::move(env)), test::LineChild::Held::Direct);
        // Waiting for this line keeps a test from querying a window before the child has announced
        // it.
        const auto ready = child->until([](const std::string& line) { return line.starts_with("ready "); });
        // A throw is used because the fatal gtest assertions return without a value, which a
        // function returning a pointer cannot do.
        if (!ready)
            throw std::runtime_error("the stand-in window did not map");
        // The prefix "ready " is six characters long, so "ready 4194305" gives the handle 4194305.
        handle = std::stoll(ready->substr(6));
        if (dialog && !child->until([](const std::string& line) { return line.starts_with("dialog "); }))
            throw std::runtime_error("the stand-in dialog did not map");
        return child;
    }
};

TEST_F(XFocusStudioWindows, ADialogTransientForTheWindowStandsInFrontOfItOnly) {
    std::int64_t with = 0, without = 0;
    // This window spans x from 10 to 210 and the plain one starts at 300, so they do not overlap
    // and the dialog can count only for its own window.
    auto prompting = window_start({"--title", "Prompt - Roblox Studio", "--dialog", "--position", "10,10", "--size", "200x200"},
                                  with, true);
    auto plain = window_start({"--title", "Plain - Roblox Studio", "--position", "300,10", "--size", "200x200"}, without);
    EXPECT_TRUE(platform::window_dialog_in_front(with));
    EXPECT_FALSE(platform::window_dialog_in_front(without));
    // The dialog is not itself a Studio window of the list: it names no process.
    std::vector<std::int64_t> handles;
    // Handles are collected first and searched afterwards, since other windows may be listed too
    // and the order is not relied on.
    for (const auto& window : platform::studio_windows_enumerate()) {
        handles.push_back(window.handle);
        EXPECT_NE(window.title, "Save changes?");
    }
    EXPECT_NE(std::find(handles.begin(), handles.end(), with), handles.end());
    EXPECT_NE(std::find(handles.begin(), handles.end(), without), handles.end());
}

TEST_F(XFocusStudioWindows, RaisingGivesTheFocusAndTheRectangleIsTheWindowsOwn) {
    std::int64_t first = 0, second = 0;
    auto one = window_start({"--title", "One - Roblox Studio", "--position", "20,30", "--size", "320x240"}, first);
    auto two = window_start({"--title", "Two - Roblox Studio", "--position", "400,30", "--size", "100x100"}, second);
    ASSERT_TRUE(platform::window_bring_front(first));
    EXPECT_TRUE(platform::window_focused(first));
    EXPECT_FALSE(platform::window_focused(second));
    // Raising the second window must also take the focus from the first, so both are asked again.
    ASSERT_TRUE(platform::window_bring_front(second));
    EXPECT_TRUE(platform::window_focused(second));
    EXPECT_FALSE(platform::window_focused(first));
    // The rectangle is read while the other window has the focus, and must match the position and
    // size given to the child at its start.
    const auto rect = platform::window_rect(first);
    ASSERT_TRUE(rect) << rect.error();
    EXPECT_EQ((std::vector<int>{rect->x, rect->y, rect->width, rect->height}), (std::vector<int>{20, 30, 320, 240}));
}

TEST_F(XFocusStudioWindows, HandlesThatNameNoWindowAreRefusedQuietly) {
    std::int64_t handle = 0;
    { auto gone = window_start({"--title", "Gone - Roblox Studio", "--size", "50x50"}, handle); }
    // X ids leave the top three of 32 bits clear, so 0x1fffffff is the largest possible id and
    // 0x20000000 the first beyond it. The negative and the 64-bit maximum would turn into other
    // numbers if cut to 32 bits. The first handle did name a window, whose child is gone by now.
    for (const std::int64_t stale : {handle, std::int64_t{0}, std::int64_t{-5}, std::int64_t{0x20000000},
                                     std::int64_t{0x1fffffff}, std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_FALSE(platform::studio_window_live(stale)) << stale;
        EXPECT_FALSE(platform::window_bring_front(stale)) << stale;
        EXPECT_FALSE(platform::window_focused(stale)) << stale;
        EXPECT_FALSE(platform::window_place(stale, 0, 0, 400, 400, true)) << stale;
        EXPECT_FALSE(platform::window_dialog_in_front(stale)) << stale;
        const auto closed = platform::window_close(stale);
        // Closing a window that does not exist is no error: the call succeeds and its value,
        // false, tells that nothing was closed.
        ASSERT_TRUE(closed) << closed.error();
        EXPECT_FALSE(*closed) << stale;
        const auto rect = platform::window_rect(stale);
        ASSERT_FALSE(rect) << stale;
        // The text is the same for every handle, including those that could never be an X id.
        EXPECT_EQ(rect.error(), "BadWindow (invalid Window parameter)") << stale;
    }
}

}  // namespace windows_test
}  // namespace
}  // namespace corvanta

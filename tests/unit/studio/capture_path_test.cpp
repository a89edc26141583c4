// Which paths a capture may be written to.
#include <gtest/gtest.h>

#include "core/studio/capture_path.hpp"

using namespace corvanta::core;

namespace {
namespace capture_path_test {

// Runs capture_path_guard over a table of paths and compares its answer, which is the project
// folder in front of .corvanta/captures, or nothing when the path is refused. The check works on
// the text as given, so a path with "." or ".." steps or doubled slashes is refused even where it
// would resolve to an allowed place.
TEST(CapturePathGuard, OnlyAbsolutePngPathsInsideACapturesFolder) {
    // When the folder pair occurs twice, the first one decides, giving "/a". The ending must be
    // lower-case ".png" with a name before it.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/home/u/game/.corvanta/captures/1-Car-Steal.png", "/home/u/game"},
        {"/home/u/game/.corvanta/captures/run 3/step.png", "/home/u/game"},
        {"/.corvanta/captures/a.png", "/"},
        {"/a/.corvanta/captures/b/.corvanta/captures/c.png", "/a"},
        {"/home/u/game/.corvanta/captures/a.PNG", std::nullopt},
        {"/home/u/game/.corvanta/captures/a.jpg", std::nullopt},
        {"/home/u/game/.corvanta/captures/.png", std::nullopt},
        {"/home/u/game/.corvanta/captures.png", std::nullopt},
        {"/home/u/game/.corvanta/a.png", std::nullopt},
        {"/home/u/game/captures/a.png", std::nullopt},
        {"home/u/game/.corvanta/captures/a.png", std::nullopt},
        {".corvanta/captures/a.png", std::nullopt},
        {"/home/u/game/.corvanta/captures/../../x.png", std::nullopt},
        {"/home/u/game/.corvanta/captures/./x.png", std::nullopt},
        {"/home/u/../u/game/.corvanta/captures/x.png", std::nullopt},
        {"/home/u/game/.corvanta/captures//x.png", std::nullopt},
        {"/home/u/game/.corvanta/captures/x.png/", std::nullopt},
        {"", std::nullopt},
        {"C:\\game\\.corvanta\\captures\\x.png", std::nullopt},
    };
    for (const auto& [path, guard] : cases)
        EXPECT_EQ(capture_path_guard(path), guard) << path;
    // The length is passed because a plain C string would end at the zero byte, leaving "a"
    // without an ending. All 29 bytes do end in ".png", so the refusal comes from the zero byte.
    EXPECT_EQ(capture_path_guard(std::string_view("/g/.corvanta/captures/a\0b.png", 29)), std::nullopt);
}

}  // namespace capture_path_test
}  // namespace

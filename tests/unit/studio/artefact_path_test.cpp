// Which paths the scenario runner's two plain files may be read from and written to.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/studio/artefact_path.hpp"

using namespace corvanta::core;

namespace {
namespace artefact_path_test {

struct Case {
    const char* path;
    std::optional<std::string> read;   // the guard for reading, or refused
    std::optional<std::string> write;  // the guard for writing, or refused
};

TEST(ArtefactPath, OnlyTheHelperFileAndTheBaselineRecordDirectlyInTheirFolders) {
    using std::nullopt;
    const Case cases[] = {
        {"/w/game/.corvanta/roblox.luau", "/w/game", nullopt},
        {"/w/game/.corvanta/captures/last-good.txt", "/w/game", "/w/game"},
        {"/.corvanta/captures/last-good.txt", "/", "/"},
        {"/.corvanta/roblox.luau", "/", nullopt},
        {"/a/.corvanta/x/.corvanta/roblox.luau", "/a/.corvanta/x", nullopt},
        // Not directly inside their folders.
        {"/w/game/.corvanta/captures/roblox.luau", nullopt, nullopt},
        {"/w/game/roblox.luau", nullopt, nullopt},
        {"/w/game/.corvanta/last-good.txt", nullopt, nullopt},
        {"/w/game/.corvanta/captures/run-1/last-good.txt", nullopt, nullopt},
        {"/w/game/captures/last-good.txt", nullopt, nullopt},
        {"/captures/last-good.txt", nullopt, nullopt},
        {"/roblox.luau", nullopt, nullopt},
        // Other names, and names only alike.
        {"/w/game/.corvanta/captures/step-1.png", nullopt, nullopt},
        {"/w/game/.corvanta/Roblox.luau", nullopt, nullopt},
        {"/w/game/.corvanta/captures/last-good.txt.bak", nullopt, nullopt},
        {"/w/game/.Corvanta/captures/last-good.txt", nullopt, nullopt},
        // Relative, and steps that make the text name somewhere else.
        {"w/game/.corvanta/roblox.luau", nullopt, nullopt},
        {".corvanta/roblox.luau", nullopt, nullopt},
        {"/w/game/../.corvanta/roblox.luau", nullopt, nullopt},
        {"/w/./game/.corvanta/captures/last-good.txt", nullopt, nullopt},
        {"/w//game/.corvanta/captures/last-good.txt", nullopt, nullopt},
        {"/w/game/.corvanta/captures/last-good.txt/", nullopt, nullopt},
        {"/w/game/.corvanta/../.corvanta/roblox.luau", nullopt, nullopt},
        {"", nullopt, nullopt},
        {"/", nullopt, nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(artefact_path_guard(c.path, ArtefactAccess::Read), c.read) << c.path;
        EXPECT_EQ(artefact_path_guard(c.path, ArtefactAccess::Write), c.write) << c.path;
    }
    using namespace std::string_view_literals;
    EXPECT_EQ(artefact_path_guard("/w/.corvanta/captures/last-good.txt\0x"sv, ArtefactAccess::Read), std::nullopt);
}

}  // namespace artefact_path_test
}  // namespace

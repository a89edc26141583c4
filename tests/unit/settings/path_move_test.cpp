// Rewriting stored project paths after a move: key order, merged entries, what is left alone.
#include <gtest/gtest.h>

#include "core/settings/path_move.hpp"

using namespace corvanta::core;

namespace {
namespace path_move_test {

// Checks the patch that carries stored project paths over to a moved folder. Only whole path
// components match, so "/w/apple" is not under "/w/app", and "hidden" stays out of the patch. The
// moved recent merges with an equal one, and the moved link replaces the stale entry at its new
// path.
TEST(SettingsMovePatch, RewritesOnlyWhatChangedInThePatchsOwnOrder) {
    const Json settings = Json::parse(R"({
      "workspaces": [3, {"root": "/w/app", "terminals": [{"worktree": "/w/app/.wt/x", "title": "t"}, "odd"]}],
      "studioLinks": {"/w/new": "stale", "/w/app": "fresh", "/w/other": "o"},
      "recents": [5, "/w/app/sub", "/w/new/sub", "/w/apple"],
      "hidden": ["/w/apple"],
      "root": "/w/app/inner"
    })");
    // Compared as text because the order of the keys is part of the result.
    EXPECT_EQ(settings_move_patch(settings, "/w/app", "/w/new").dump(),
              Json::parse(R"({
      "root": "/w/new/inner",
      "recents": [5, "/w/new/sub", "/w/apple"],
      "studioLinks": {"/w/new": "fresh", "/w/other": "o"},
      "workspaces": [3, {"root": "/w/new", "terminals": [{"worktree": "/w/new/.wt/x", "title": "t"}, "odd"]}]
    })").dump());
}

TEST(SettingsMovePatch, NothingToRewriteGivesAnEmptyPatch) {
    const Json settings = Json::parse(R"({"pinned": ["/w/apple", 1], "workspaces": [{"root": "/x"}], "root": 4})");
    EXPECT_EQ(settings_move_patch(settings, "/w/app", "/w/new"), Json::object());
    // An empty old path matches nothing, and settings that are no object give an empty patch too.
    EXPECT_EQ(settings_move_patch(settings, "", "/w/new"), Json::object());
    EXPECT_EQ(settings_move_patch(Json::array({"/w/app"}), "/w/app", "/w/new"), Json::object());
}

}  // namespace path_move_test
}  // namespace

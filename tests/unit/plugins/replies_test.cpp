// The plugin commands' answers: the widgets a late window draws from, and the shared reply shape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/plugins/replies.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace replies_test {

// Builds plugin entries and reply objects in memory and compares the resulting JSON. One test
// covers the view object, keyed by plugin id. The other passes replies through the error step and
// compares dumped text, so the order of the keys counts as well as their values.
TEST(PluginReplies, ViewsHoldOnlyMountedPluginsWithTheirTreesAndTiles) {
    core::PluginEntries entries;
    entries["drawn"].mount = core::PluginMount{"sidebar", 2.5, std::nullopt, Json{{"kind", "label"}}};
    entries["drawn"].tile_trees["t1"] = Json{{"kind", "row"}};
    // JSON has no infinity, so this order is expected as null, while the failure text still
    // reaches the view.
    entries["blank"].mount = core::PluginMount{"topbar", std::numeric_limits<double>::infinity(), "it broke", std::nullopt};
    // Tile trees alone do not earn a place: without a mount the entry is missing from the expected
    // object.
    entries["tile-only"].tile_trees["t2"] = Json::object();
    EXPECT_EQ(core::plugin_views_json(entries),
              Json::parse(R"({"blank": {"slot": "topbar", "order": null, "tree": null, "failed": "it broke", "tiles": {}},
                              "drawn": {"slot": "sidebar", "order": 2.5, "tree": {"kind": "label"}, "failed": null,
                                        "tiles": {"t1": {"kind": "row"}}}})"));
}

TEST(PluginReplies, AnErrorTurnsAReplyIntoAFailureInPlace) {
    const Json ok = core::plugin_reply(Json::array({1}));
    EXPECT_EQ(core::plugin_reply_error(ok, std::nullopt), ok);
    // The error goes in at the end when the reply had none, but replaces an older one where it
    // stands.
    EXPECT_EQ(core::plugin_reply_error(ok, "no such plugin: x").dump(),
              R"({"ok":false,"plugins":[1],"error":"no such plugin: x"})");
    EXPECT_EQ(core::plugin_reply_error(Json{{"plugins", 1}, {"error", "old"}}, "new").dump(),
              R"({"plugins":1,"error":"new","ok":false})");
    EXPECT_EQ(core::plugin_action_reply(core::fail("plugins are not running")).dump(),
              R"({"ok":false,"error":"plugins are not running"})");
    EXPECT_EQ(core::plugin_action_reply(Json(nullptr)).dump(), R"({"ok":true,"data":null})");
}

}  // namespace replies_test
}  // namespace

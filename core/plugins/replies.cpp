/*
 * Builds the JSON that the plugin commands answer with, out of registry entries and results handed
 * in; nothing is kept between calls. Members go in by a fixed order, and an absent optional text
 * becomes null, so its member is still there to read. A finished reply can be passed through
 * plugin_reply_error, which turns it into a failure but keeps its other members.
 */
#include "core/plugins/replies.hpp"

#include <cmath>
#include <utility>

namespace corvanta::core {

namespace {

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Reads entry.mount without a check, so the caller must have seen that it holds a value, as
// plugin_views_json does.
Json view_json(const PluginEntry& entry) {
    const PluginMount& mount = *entry.mount;
    Json view = Json::object();
    view["slot"] = mount.slot;
    // JSON has no NaN or infinity, so such an order goes out as null, the same as one never set.
    view["order"] = mount.order && std::isfinite(*mount.order) ? Json(*mount.order) : Json(nullptr);
    view["tree"] = mount.tree ? *mount.tree : Json(nullptr);
    view["failed"] = optional_json(mount.failed);
    Json tiles = Json::object();
    for (const auto& [tile, tree] : entry.tile_trees)
        tiles[tile] = tree;
    view["tiles"] = std::move(tiles);
    return view;
}

}  // namespace

Json plugin_views_json(const PluginEntries& entries) {
    Json views = Json::object();
    for (const auto& [id, entry] : entries)
        if (entry.mount)
            views[id] = view_json(entry);
    return views;
}

Json plugin_list_answer(Json plugins, Json views, bool alive, const std::optional<std::string>& host_error,
                        const std::optional<std::string>& user_dir) {
    Json answer = Json::object();
    answer["plugins"] = std::move(plugins);
    answer["views"] = std::move(views);
    answer["alive"] = alive;
    answer["hostError"] = optional_json(host_error);
    answer["userDir"] = optional_json(user_dir);
    return answer;
}

// With an error, {ok true, plugins} becomes {ok false, plugins, error}.
Json plugin_reply_error(Json reply, const std::optional<std::string>& error) {
    if (!error)
        return reply;
    reply["ok"] = false;
    reply["error"] = *error;
    return reply;
}

Json plugins_not_running_reply() {
    Json reply = Json::object();
    reply["ok"] = false;
    reply["error"] = k_plugins_not_running;
    return reply;
}

Json plugin_reply(Json plugins) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["plugins"] = std::move(plugins);
    return reply;
}

Json plugin_action_reply(const Result<Json>& answer) {
    Json reply = Json::object();
    reply["ok"] = static_cast<bool>(answer);
    if (answer)
        reply["data"] = *answer;
    else
        reply["error"] = answer.error();
    return reply;
}

}  // namespace corvanta::core

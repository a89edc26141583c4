// The answers of the plugin commands: the list with the widgets the host holds, the reply object
// the changing commands share, and the action's reply.
#pragma once

#include <optional>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/registry.hpp"

namespace corvanta::core {

inline constexpr std::string_view k_plugins_not_running = "plugins are not running";

// plugin id → {slot, order, tree, failed, tiles}, for every mounted entry.
Json plugin_views_json(const PluginEntries& entries);

// {plugins, views, alive, hostError, userDir}; `user_dir` null when there is no runtime.
Json plugin_list_answer(Json plugins, Json views, bool alive, const std::optional<std::string>& host_error,
                        const std::optional<std::string>& user_dir);

// With an error: `ok` false in its place (at the end when absent), `error` set or added at the end.
Json plugin_reply_error(Json reply, const std::optional<std::string>& error);

// {ok false, error "plugins are not running"}.
Json plugins_not_running_reply();

// {ok true, plugins}.
Json plugin_reply(Json plugins);

// {ok true, data} or {ok false, error}.
Json plugin_action_reply(const Result<Json>& answer);

}  // namespace corvanta::core

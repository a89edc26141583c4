// The list and the fold answer at once on the command thread, taking each lock briefly; the
// action and the changes wait for the supervisor as tasks, holding none of those locks.
#include "app/commands/plugins.hpp"

#include "app/commands/plugin_links.hpp"
#include "app/commands/plugin_sources.hpp"
#include "app/hotkeys.hpp"
#include "app/state.hpp"
#include "core/base/utf8.hpp"
#include "core/plugins/replies.hpp"
#include "core/router/command_args.hpp"
#include "host/plugins/changes.hpp"
#include "host/plugins/runtime.hpp"

namespace corvanta::app {

namespace {

using core::Json;

// Answers the page's commands on the running plugins and writes their saved choices under the
// "plugins" key of the settings. Each command first takes the current runtime and, when there is
// none, gives a reply that says so or an empty list. A change is awaited in the host, then passes
// through change_reply to plugin_state_save, which stores the choices and builds the list for the
// reply. The registry and the saved state have a lock each; code here holds one at a time and lets
// go before it stores or awaits.
void saved_state_store(Application& app, const host::PluginRuntime& runtime) {
    app.state->settings->put_key("plugins", host::plugin_state_json(runtime));
}

}  // namespace

// Both parameters are references held across the wait, so the call must outlive the task. The id
// has to be a string, while the action may be any JSON value and is passed on as it came.
boost::asio::awaitable<core::Result<Json>> plugins_action_call(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto id = CORVANTA_CO_TRY(args.required_string("id"));
    auto action = CORVANTA_CO_TRY(args.required_any("action"));
    auto acting = plugins_action(app, std::move(id), std::move(action));
    co_return co_await std::move(acting);
}

Json plugins_list(Application& app) {
    const auto runtime = app.state->plugin_runtime.get();
    // With no runtime the page still gets the usual list shape, only empty: no plugins, no views,
    // not alive, no failure and no folder.
    if (!runtime)
        return core::plugin_list_answer(Json::array(), Json::object(), false, std::nullopt, std::nullopt);
    Json plugins = host::plugin_list_items(*runtime);
    Json views;
    {
        // The views are turned into JSON under the lock, so the answer holds no reference into the
        // registry once the lock is released.
        std::lock_guard guard(runtime->registry_lock);
        views = core::plugin_views_json(runtime->registry);
    }
    // A path can hold bytes that are not valid UTF-8, which JSON text cannot carry, hence the
    // lossy conversion.
    return core::plugin_list_answer(std::move(plugins), std::move(views), runtime->alive.load(),
                                    host::supervisor_failure(*runtime),
                                    core::utf8_lossy(runtime->installed_dir.string()));
}

// The fold lives in two places: the saved state, which goes to the settings, and the registry
// entry, which describes the running plugin. Both are set here, one lock after the other and never
// nested, so no lock order has to be kept between them.
Json plugins_collapsed(Application& app, const std::string& id, bool collapsed) {
    const auto runtime = app.state->plugin_runtime.get();
    if (!runtime)
        return core::plugins_not_running_reply();
    bool known = false;
    {
        std::lock_guard guard(runtime->registry_lock);
        known = runtime->registry.contains(id);
    }
    std::optional<std::string> error;
    if (known) {
        {
            std::lock_guard guard(runtime->saved_state_lock);
            core::plugin_state_set(runtime->saved_state, id, "collapsed", Json(collapsed));
        }
        std::lock_guard guard(runtime->registry_lock);
        // Looked up again because the lock was released after the first check and the plugin may
        // have gone since. In that case only the saved choice changes.
        if (auto found = runtime->registry.find(id); found != runtime->registry.end())
            found->second.collapsed = collapsed;
    } else {
        // An unknown id changes neither place, yet the reply still carries the current list beside
        // the error.
        error = "no such plugin: " + id;
    }
    // Both guards are out of scope here. This is the bare store and not plugin_state_save, so a
    // fold does not register the global shortcuts again.
    saved_state_store(app, *runtime);
    return core::plugin_reply_error(core::plugin_reply(host::plugin_list_items(*runtime)), error);
}

// Wraps the action in a supervisor command. For the id "clock" it sends {"cmd": "action",
// "pluginId": "clock", "action": …}, then turns the supervisor's answer into the reply. Nothing is
// saved, since this road changes no stored choice itself.
boost::asio::awaitable<Json> plugins_action(Application& app, std::string id, Json action) {
    const auto runtime = app.state->plugin_runtime.get();
    if (!runtime)
        co_return core::plugins_not_running_reply();
    Json command = Json::object();
    command["cmd"] = "action";
    command["pluginId"] = std::move(id);
    command["action"] = std::move(action);
    auto sending = host::supervisor_cmd(runtime, std::move(command));
    const auto answer = co_await std::move(sending);
    co_return core::plugin_action_reply(answer);
}

namespace {

// The choices are saved on every road, so the settings file always matches them.
Json change_reply(Application& app, const core::Result<void>& changed) {
    // On success the error is empty and the reply is the plain list. On failure the list is still
    // there, with the reason beside it, so the page can redraw what really holds.
    return core::plugin_reply_error(plugin_state_save(app),
                                    changed ? std::nullopt : std::optional<std::string>(changed.error()));
}

}  // namespace

// The settings and placement changes below follow this same path: take the runtime, await the
// host's change, answer through change_reply. The wait must end before the reply is built, because
// saving reads the choices back from the runtime.
boost::asio::awaitable<Json> plugins_enable(Application& app, std::string id, bool on) {
    const auto runtime = app.state->plugin_runtime.get();
    if (!runtime)
        co_return core::plugins_not_running_reply();
    auto changing = host::plugin_enable_change(runtime, std::move(id), on);
    const auto changed = co_await std::move(changing);
    co_return change_reply(app, changed);
}

boost::asio::awaitable<Json> plugins_settings(Application& app, std::string id, Json settings) {
    const auto runtime = app.state->plugin_runtime.get();
    if (!runtime)
        co_return core::plugins_not_running_reply();
    auto changing = host::plugin_settings_change(runtime, std::move(id), std::move(settings));
    const auto changed = co_await std::move(changing);
    co_return change_reply(app, changed);
}

boost::asio::awaitable<Json> plugins_placement(Application& app, std::string id, std::string slot) {
    const auto runtime = app.state->plugin_runtime.get();
    if (!runtime)
        co_return core::plugins_not_running_reply();
    auto changing = host::plugin_placement_change(runtime, std::move(id), std::move(slot));
    const auto changed = co_await std::move(changing);
    co_return change_reply(app, changed);
}

// Unlike the restart after an install, which only logs a failure, this one hands the result to
// change_reply, so a failed start shows up as the error of the reply.
boost::asio::awaitable<Json> plugins_reload(Application& app) {
    const auto runtime = app.state->plugin_runtime.get();
    if (!runtime)
        co_return core::plugins_not_running_reply();
    auto restarting = host::runtime_restart(runtime);
    const auto restarted = co_await std::move(restarting);
    co_return change_reply(app, restarted);
}

// Also the last step after an install or a removal, where there may be no runtime; nothing is
// stored then and the reply says so.
Json plugin_state_save(Application& app) {
    const auto runtime = app.state->plugin_runtime.get();
    if (!runtime)
        return core::plugins_not_running_reply();
    // Stored before the shortcuts are posted, so the registration finds the new choices in the
    // settings whenever the event loop gets to it. The reply does not wait for that registration.
    saved_state_store(app, *runtime);
    // The shortcut facility belongs to the event loop.
    app.shell->post([&app] { hotkeys_register(app); });
    return core::plugin_reply(host::plugin_list_items(*runtime));
}

// The list and the fold are plain commands because they await nothing; the others are tasks. The
// handlers keep a reference to the application, which must therefore outlive the router's use of
// them.
void plugin_commands_add(Router& router, Application& app) {
    router.add("plugins_list", [&app](const CommandCall&) -> core::Result<Json> { return plugins_list(app); });
    router.add("plugins_collapsed", [&app](const CommandCall& call) -> core::Result<Json> {
        core::CommandArgs args(call.args, call.name);
        auto id = CORVANTA_TRY(args.required_string("id"));
        auto collapsed = CORVANTA_TRY(args.required_bool("collapsed"));
        return plugins_collapsed(app, id, collapsed);
    });
    // Not a coroutine itself: it passes its references on to the named one, so the task does not
    // depend on this closure once it has returned.
    router.add_async("plugins_action", [&app](const CommandCall& call) { return plugins_action_call(app, call); });
    router.add_async("plugins_enable", [&app](const CommandCall& call) -> boost::asio::awaitable<core::Result<Json>> {
        core::CommandArgs args(call.args, call.name);
        auto id = CORVANTA_CO_TRY(args.required_string("id"));
        auto on = CORVANTA_CO_TRY(args.required_bool("on"));
        auto changing = plugins_enable(app, std::move(id), on);
        co_return co_await std::move(changing);
    });
    router.add_async("plugins_settings", [&app](const CommandCall& call) -> boost::asio::awaitable<core::Result<Json>> {
        core::CommandArgs args(call.args, call.name);
        auto id = CORVANTA_CO_TRY(args.required_string("id"));
        auto settings = CORVANTA_CO_TRY(args.required_any("settings"));
        auto changing = plugins_settings(app, std::move(id), std::move(settings));
        co_return co_await std::move(changing);
    });
    router.add_async("plugins_placement", [&app](const CommandCall& call) -> boost::asio::awaitable<core::Result<Json>> {
        core::CommandArgs args(call.args, call.name);
        auto id = CORVANTA_CO_TRY(args.required_string("id"));
        auto slot = CORVANTA_CO_TRY(args.required_string("slot"));
        auto changing = plugins_placement(app, std::move(id), std::move(slot));
        co_return co_await std::move(changing);
    });
    router.add_async("plugins_reload", [&app](const CommandCall&) -> boost::asio::awaitable<core::Result<Json>> {
        auto restarting = plugins_reload(app);
        co_return co_await std::move(restarting);
    });
    // The source and link commands are added from here, so one call registers the whole plugin
    // group.
    plugin_source_commands_add(router, app);
    plugin_link_commands_add(router, app);
}

}  // namespace corvanta::app

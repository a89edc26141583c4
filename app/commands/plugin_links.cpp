// The setting `pluginLinks` is read, changed and written, and the runtime's linked roots set from
// it, under one lock, so two links made at once both stay. Nothing here deletes or rewrites a
// file in a linked folder; only a new plugin's two files are created, and never over anything.
#include "app/commands/plugin_links.hpp"

#include <filesystem>
#include <mutex>

#include "app/commands/plugins.hpp"
#include "app/commands/string_task.hpp"
#include "app/state.hpp"
#include "core/base/utf8.hpp"
#include "core/plugins/install_replies.hpp"
#include "core/plugins/plugin_links.hpp"
#include "core/plugins/plugin_skeleton.hpp"
#include "core/plugins/replies.hpp"
#include "core/plugins/stored.hpp"
#include "core/router/command_args.hpp"
#include "host/base/blocking_await.hpp"
#include "host/log/log.hpp"
#include "host/plugins/changes.hpp"
#include "host/plugins/runtime.hpp"
#include "host/plugins/sideload.hpp"
#include "host/projects/watcher.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folder_list.hpp"

namespace corvanta::app {

namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr const char* k_target = "Corvanta::commands::plugins";
// The name under which the links are stored in the settings; with another name, links saved
// earlier would no longer be found.
constexpr const char* k_links_key = "pluginLinks";
// Marks the watches that belong to links. Adding and removing must use the same key, or a removed
// link's watch would stay.
constexpr const char* k_watch_key = "plugin-link";

// Held by `links_update` while the caller's change runs. It is not recursive, so a change must not
// call `links_update` itself.
std::mutex g_links_lock;

host::BlockingRun blocking_of(Application& app) {
    // Refers to the runtime without owning it; the runtime must outlast every job handed over this
    // way.
    return [&runtime = *app.runtime](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); };
}

// The list changed under the lock, stored (also when unchanged), and handed to the runtime.
template <typename Change>
std::vector<std::string> links_update(Application& app, Change change) {
    std::lock_guard guard(g_links_lock);
    // The load has to happen under the lock. If two calls both read an empty list and then stored
    // A and B, the second write would drop the first link; here the second reads A and stores
    // both.
    std::vector<std::string> links = change(plugin_links_load(*app.state));
    app.state->settings->put_key(k_links_key, core::plugin_links_json(links));
    // With no plugin runtime the setting alone is changed. When there is one, its roots are
    // replaced by the whole new list, so an unlinked folder drops out too.
    if (const auto runtime = app.state->plugin_runtime.get())
        host::plugin_roots_set(*runtime, {links.begin(), links.end()});
    // The list as this call stored it; another call may change the setting as soon as the lock is
    // released.
    return links;
}

// Blocking: a subtree watch walks the whole folder first.
void links_watch(host::WatchRegistry& watches, const std::vector<std::string>& links) {
    // A linked folder that is missing is skipped but stays in the setting. A watch that cannot be
    // set is only logged, so one bad folder does not stop the others from being watched.
    for (const std::string& link : links)
        if (platform::folder_exists(link))
            if (auto watched = host::watch_add(watches, link, k_watch_key); !watched)
                host::log_debug(k_target, "a linked folder is not watched: {}", watched.error());
}

// Runs the folder walks on the blocking pool. The lists are taken by value, so they live in the
// coroutine's frame, and the job gets copies of its own. Ended watches are removed before the
// remaining links are watched: in the other order, a removal could take away a watch just set.
boost::asio::awaitable<void> links_watch_await(Application& app, std::vector<std::string> links,
                                               std::vector<std::string> ended = {}) {
    auto watching = host::blocking_await<bool>(blocking_of(app), [watches = app.state->watches, links, ended] {
        for (const std::string& folder : ended)
            host::watch_key_remove(*watches, folder, k_watch_key);
        links_watch(*watches, links);
        return core::Result<bool>(true);
    });
    // The job reports true whatever happened to single folders, so there is nothing in the result
    // to act on.
    const auto watched = co_await std::move(watching);
    (void)watched;
}

// Its failure reaches the pages through the supervisor's own event.
boost::asio::awaitable<void> restart_quietly(std::shared_ptr<host::PluginRuntime> runtime) {
    // The runtime comes in as a shared pointer by value, which keeps it alive for the length of
    // the restart.
    auto restarting = host::runtime_restart(std::move(runtime));
    const auto restarted = co_await std::move(restarting);
    if (!restarted)
        host::log_info(k_target, "plugins did not start again: {}", restarted.error());
}

// What linking needs to know of a folder: `id` is the loaded plugin's own id, for the reply, and
// `key` is the path stored in the setting.
struct LinkTarget {
    std::string id;
    std::string key;
};

// Blocking, as it reads the disk. The plugin is loaded before anything is stored, so a folder
// without a loadable plugin never reaches the setting.
core::Result<LinkTarget> link_target_read(const std::string& source) {
    if (!platform::folder_exists(source))
        return core::fail("only a folder can be linked — a .zip or a repository has to be added");
    auto plugin = CORVANTA_TRY(host::plugin_source_load(source));
    std::error_code error;
    // Resolves symbolic links and ".." so that one folder has one key: "/work/x/../demo" becomes
    // "/work/demo". If that fails, the path is kept as it was given.
    const fs::path canonical = fs::canonical(source, error);
    return LinkTarget{std::move(plugin.id), error ? source : canonical.string()};
}

// Answers true or a failure, never false. The checks on the folder and its name come before the
// first write, so a refusal there leaves the folder untouched.
core::Result<bool> skeleton_write(const std::string& source) {
    if (!platform::folder_exists(source))
        return core::fail("that folder is not there");
    std::error_code error;
    // Looks at the entry itself without following a symbolic link, so even a dangling plugin.json
    // counts as present. A status that cannot be read is not `not_found` either, and is refused as
    // well.
    if (fs::symlink_status(fs::path(source) / "plugin.json", error).type() != fs::file_type::not_found)
        return core::fail("there is already a plugin in that folder — add it instead");
    // The folder's last name is the new plugin's id, so a name that fails the id check is refused
    // here.
    const std::string id = CORVANTA_TRY(core::skeleton_id_check(core::utf8_lossy(host::path_last_name(source))));
    const std::string name = core::skeleton_display_name(id);
    // The manifest is written last, so this function never leaves a plugin.json behind without
    // having written the code file first.
    const auto code = platform::write_exclusive(fs::path(source) / "init.luau",
                                                core::skeleton_fill(core::skeleton_code_template(), id, name), 0644);
    if (!code)
        return core::fail("could not write init.luau: " + code.error());
    // The write has two ways of not happening: an error above, and a false value here, which means
    // the file already existed and was left alone.
    if (!*code)
        return core::fail("there is already an init.luau in that folder");
    const auto manifest = platform::write_exclusive(
        fs::path(source) / "plugin.json", core::skeleton_fill(core::skeleton_manifest_template(), id, name), 0644);
    if (!manifest)
        return core::fail("could not write plugin.json: " + manifest.error());
    // The earlier look at plugin.json does not settle it, because another program may create the
    // file in between; the exclusive write catches that.
    if (!*manifest)
        return core::fail("there is already a plugin in that folder — add it instead");
    return true;
}

}  // namespace

std::vector<std::string> plugin_links_load(const State& state) {
    // Does not take the links lock, because `links_update` calls this while holding it. A setting
    // never stored is passed on as a null pointer.
    const auto setting = state.settings->get_key(k_links_key);
    return core::plugin_links_from_setting(setting ? &*setting : nullptr);
}

boost::asio::awaitable<Json> plugin_link(Application& app, std::string source) {
    // Order matters from here: the folder is checked, the link stored and given to the runtime,
    // the watch set, and the plugins restarted last, so that the restart already sees the new
    // root.
    auto reading = host::blocking_await<LinkTarget>(blocking_of(app), [source] { return link_target_read(source); });
    auto target = co_await std::move(reading);
    if (!target)
        co_return core::plugin_refusal(target.error());
    const auto links = links_update(app, [&](std::vector<std::string> now) {
        return core::plugin_links_add(std::move(now), target->key);
    });
    auto watching = links_watch_await(app, links);
    co_await std::move(watching);
    // Without a runtime the link is still stored and watched, and the reply is built all the same.
    // A failed restart is not reported here either, as `restart_quietly` only logs it.
    if (const auto runtime = app.state->plugin_runtime.get()) {
        auto restarting = restart_quietly(runtime);
        co_await std::move(restarting);
    }
    co_return core::reply_with(plugin_state_save(app), {{"id", target->id}, {"path", core::utf8_lossy(target->key)}});
}

boost::asio::awaitable<Json> plugins_unlink(Application& app, std::string source) {
    std::vector<std::string> removed;
    // The change fills `removed` while the lock is held, so it names the folders dropped from the
    // very list that was stored; their watches are ended afterwards, outside the lock.
    const auto links = links_update(app, [&](const std::vector<std::string>& now) {
        return core::plugin_links_remove(now, source, &removed);
    });
    // The remaining links are watched again, in case one of them shares a removed one's folder.
    auto watching = links_watch_await(app, links, removed);
    co_await std::move(watching);
    const auto runtime = app.state->plugin_runtime.get();
    // By now the link is gone from the setting and its watch has ended, so this reply speaks of
    // the runtime and does not undo the unlinking.
    if (!runtime)
        co_return core::plugins_not_running_reply();
    auto restarting = restart_quietly(runtime);
    co_await std::move(restarting);
    co_return plugin_state_save(app);
}

Json plugins_links(Application& app) {
    Json links = Json::array();
    for (const std::string& path : plugin_links_load(*app.state)) {
        Json link = Json::object();
        link["path"] = core::utf8_lossy(path);
        link["there"] = platform::folder_exists(path);
        // The id stays null when the manifest cannot be read or its id is not a string. The link
        // is listed anyway, with `there` telling whether its folder exists, so the user can still
        // see and unlink it.
        Json id = nullptr;
        if (auto manifest = host::plugin_manifest_read(path, std::nullopt); manifest && manifest->at("id").is_string())
            id = manifest->at("id");
        link["id"] = std::move(id);
        links.push_back(std::move(link));
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["links"] = std::move(links);
    return reply;
}

boost::asio::awaitable<Json> plugins_new(Application& app, std::string source) {
    // The job copies the path because `source` is needed again below, for the log and for linking.
    auto writing = host::blocking_await<bool>(blocking_of(app), [source] { return skeleton_write(source); });
    const auto written = co_await std::move(writing);
    if (!written)
        co_return core::plugin_refusal(written.error());
    host::log_info(k_target, "a new plugin was written into {}", source);
    // From here a new plugin takes the same way as an existing one, and the reply is the link
    // reply. If linking fails, the two written files stay in the folder.
    auto linking = plugin_link(app, std::move(source));
    co_return co_await std::move(linking);
}

boost::asio::awaitable<void> plugins_relink_task(Application& app) {
    const auto runtime = app.state->plugin_runtime.get();
    if (!runtime)
        co_return;
    auto restarting = host::runtime_restart(runtime);
    const auto restarted = co_await std::move(restarting);
    // The state is saved only after a successful restart; after a failed one the earlier saved
    // state is left as it was.
    if (restarted)
        (void)plugin_state_save(app);
    else
        host::log_warn(k_target, "failed to reload after a linked plugin changed: {}", restarted.error());
}

boost::asio::awaitable<void> plugin_links_watch(Application& app) {
    // Reads the list once. Links made later are watched by `plugin_link` itself, so this need not
    // run again.
    auto watching = links_watch_await(app, plugin_links_load(*app.state));
    co_await std::move(watching);
}

void plugin_link_commands_add(Router& router, Application& app) {
    // The list is a plain command, while the three that change something are tasks, because they
    // await the disk and, with a runtime present, the restart.
    router.add("plugins_links", [&app](const CommandCall&) -> core::Result<Json> { return plugins_links(app); });
    add_string_task(router, "plugins_link", "source", [&app](std::string source) { return plugin_link(app, std::move(source)); });
    add_string_task(router, "plugins_unlink", "source", [&app](std::string source) { return plugins_unlink(app, std::move(source)); });
    add_string_task(router, "plugins_new", "source", [&app](std::string source) { return plugins_new(app, std::move(source)); });
}

}  // namespace corvanta::app

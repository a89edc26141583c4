// Nothing is kept between the review and the install: the page sends back the source, the id and
// the digest, and the install reads the source again, so what is written is what was reviewed.
#include "app/commands/plugin_sources.hpp"

#include <filesystem>

#include "app/commands/file_dialog.hpp"
#include "app/commands/plugins.hpp"
#include "app/commands/string_task.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "core/plugins/install_replies.hpp"
#include "core/plugins/plugin_source.hpp"
#include "core/router/command_args.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/callback_await.hpp"
#include "host/log/log.hpp"
#include "host/plugins/changes.hpp"
#include "host/plugins/github.hpp"
#include "host/plugins/runtime.hpp"
#include "host/plugins/sideload_install.hpp"
#include "host/plugins/store.hpp"
#include "platform/files/folder_list.hpp"

namespace corvanta::app {

namespace {

namespace fs = std::filesystem;
using core::Json;

// Serves the commands that add a plugin by hand and remove one. A picked path goes to the inspect,
// which loads the source and answers a review; the add loads the source once more and installs it
// when its id and digest still match. Disk work is handed to the runtime's blocking jobs, so the
// coroutines wait without holding a thread. A failed load, install or removal comes back as a
// refusal reply, while a missing argument is an error of the command itself. After an install or a
// removal the plugins restart first and the state is saved second, so the list in the reply
// describes the new run.
constexpr const char* k_target = "Corvanta::commands::plugins";
constexpr const char* k_pick_title = "Add a plugin";

// The callable holds a reference to the runtime and nothing else of the application. It can be
// moved into a waiting task, but it must not outlive that runtime.
host::BlockingRun blocking_of(Application& app) {
    return [&runtime = *app.runtime](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); };
}

// The status is read without following a link, so a link to a folder answers false, and so does a
// plain file or a missing path. The overload with an error code does not throw; a path that cannot
// be read has another type and answers false too.
bool folder_unfollowed(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// Touches the disk several times, which is why the inspect runs it as a blocking job. The id is
// the one found in the loaded plugin, not something the page sent.
core::PluginReviewFacts review_facts(const std::string& source, const std::string& id) {
    core::PluginReviewFacts facts;
    facts.replaces_installed = folder_unfollowed(host::plugins_dir() / id);
    facts.shadows_bundled = folder_unfollowed(resources_dir() / "plugins" / id);
    auto parsed = core::plugin_source_parse(source, host::source_exists);
    // Null both when the source did not parse and when it parsed as something other than a
    // repository. In either case the label falls back to the source text as it was given.
    const auto* repository = parsed ? std::get_if<core::RepositorySource>(&*parsed) : nullptr;
    facts.from = repository ? core::plugin_source_label(*repository) : source;
    // Asked of the raw source text, so a repository address answers false unless a folder of that
    // very name exists.
    facts.linkable = platform::folder_exists(source);
    return facts;
}

// Stop, rescan, start; its failure reaches the pages through the supervisor's own event.
boost::asio::awaitable<void> plugins_restart(Application& app) {
    // Read once, so the check and the restart speak of the same runtime.
    const auto runtime = app.state->plugin_runtime.get();
    if (!runtime)
        co_return;
    auto restarting = host::runtime_restart(runtime);
    const auto restarted = co_await std::move(restarting);
    // Logged and not returned: the files are already written or removed by now, so a failed start
    // must not turn the reply into a refusal.
    if (!restarted)
        host::log_info(k_target, "plugins did not start again: {}", restarted.error());
}

}  // namespace

// The strings are taken by value because they must live in the coroutine's frame while the dialog
// is open. Both roads end in a JSON string or null, so the page handles one shape.
boost::asio::awaitable<Json> plugins_pick(Application& app, std::string window, std::string kind) {
    if (kind == "zip") {
        platform::FileDialog dialog;
        dialog.action = platform::FileDialog::Action::Open;
        dialog.title = k_pick_title;
        // Any letter case: the reader takes ".ZIP" as well.
        dialog.filters.push_back({"Plugin archive", {"*.[Zz][Ii][Pp]"}});
        auto picking = file_dialog_await(app, std::move(window), std::move(dialog));
        auto chosen = co_await std::move(picking);
        co_return chosen ? *chosen : Json(nullptr);
    }
    // The folder dialog belongs to the event loop; the task waits for it holding no thread.
    auto pick = [&app, window = std::move(window)](std::function<void(std::optional<std::string>)> done) {
        // The window label is copied here, since the captures of the enclosing lambda are const.
        // The callback runs on the event loop once the dialog has returned, and that call
        // completes the wait below.
        app.shell->post([&app, window, done = std::move(done)] { done(app.shell->folder_pick(window, k_pick_title, "")); });
    };
    auto picking = host::callback_await<std::optional<std::string>>(std::move(pick));
    const std::optional<std::string> chosen = co_await std::move(picking);
    co_return chosen ? Json(*chosen) : Json(nullptr);
}

boost::asio::awaitable<Json> plugins_inspect(Application& app, std::string source) {
    auto reading = host::github_download(source, app.state->plugin_download_client, blocking_of(app));
    auto loaded = co_await std::move(reading);
    if (!loaded)
        co_return core::plugin_refusal(loaded.error());
    // The job copies the source and the id instead of taking the loaded plugin, which the reply
    // below still needs whole.
    auto looking = host::blocking_await<core::PluginReviewFacts>(
        blocking_of(app), [source, id = loaded->id] { return core::Result<core::PluginReviewFacts>(review_facts(source, id)); });
    auto facts = co_await std::move(looking);
    if (!facts)
        co_return core::plugin_refusal(facts.error());
    co_return core::plugin_review_reply(*loaded, *facts);
}

// Three gates stand before the first write: the source must load, its id must be the reviewed one,
// and its digest must match. The id goes first because its refusal can name both ids: a source
// reviewed as "clock" that now holds "timer" is refused as another plugin, not merely as changed.
boost::asio::awaitable<Json> plugins_add(Application& app, std::string source, std::string id, std::string digest) {
    auto reading = host::github_download(source, app.state->plugin_download_client, blocking_of(app));
    auto loaded = co_await std::move(reading);
    if (!loaded)
        co_return core::plugin_refusal(loaded.error());
    if (loaded->id != id)
        co_return core::plugin_refusal(core::plugin_changed_id(loaded->id, id));
    // The digest is taken from the copy in memory, and that same copy is installed below. The
    // source is not read again between the check and the write.
    if (core::plugin_digest(*loaded) != digest)
        co_return core::plugin_refusal(core::plugin_changed_since_review(id));
    // The plugin is moved into the job, so the loaded value must not be read after this line; the
    // log and the reply use the installed result instead.
    auto installing = host::blocking_await<host::PluginInstalled>(
        blocking_of(app), [plugin = std::move(*loaded)] { return host::plugin_install(plugin, host::plugins_dir()); });
    auto installed = co_await std::move(installing);
    if (!installed)
        co_return core::plugin_refusal(installed.error());
    host::log_info(k_target, "installed {} ({})", installed->id, installed->replaced ? "replaced" : "new");
    auto restarting = plugins_restart(app);
    co_await std::move(restarting);
    co_return core::reply_with(plugin_state_save(app), {{"id", installed->id},
                                                        {"version", installed->version},
                                                        {"replaced", installed->replaced}});
}

boost::asio::awaitable<Json> plugins_uninstall(Application& app, std::string id) {
    // Before any path is made of it.
    if (!core::plugin_id_ok(id))
        co_return core::plugin_refusal(core::k_not_a_plugin_id);
    // The removal's own result is narrowed to a bool, and later code looks only at whether it
    // failed. The id is copied, as the lookup and the reply still need it.
    auto removing = host::blocking_await<bool>(blocking_of(app), [id]() -> core::Result<bool> {
        if (auto removed = host::installed_plugin_remove(host::plugins_dir(), id); !removed)
            return core::fail(removed.error());
        return true;
    });
    auto removed = co_await std::move(removing);
    if (!removed)
        co_return core::plugin_refusal(removed.error());
    // Must come before the registry is read below: until the rescan, the registry can still hold
    // the copy just deleted, and the reply would report a fallback that is not there.
    auto restarting = plugins_restart(app);
    co_await std::move(restarting);
    Json reply = plugin_state_save(app);
    bool reverted = false;
    // After the rescan an id that is still registered comes from another copy, the bundled one.
    // Without a runtime there is no registry to ask and the answer stays false.
    if (const auto runtime = app.state->plugin_runtime.get()) {
        std::lock_guard guard(runtime->registry_lock);
        reverted = runtime->registry.contains(id);
    }
    co_return core::reply_with(std::move(reply), {{"id", id}, {"revertedToBuiltin", reverted}});
}

void plugin_source_commands_add(Router& router, Application& app) {
    // This lambda is itself a coroutine that starts only when awaited and reads its capture and
    // the call by reference, so both must stay alive until the task is done.
    router.add_async("plugins_pick", [&app](const CommandCall& call) -> boost::asio::awaitable<core::Result<Json>> {
        core::CommandArgs args(call.args, call.name);
        auto kind = CORVANTA_CO_TRY(args.required_string("kind"));
        auto picking = plugins_pick(app, call.window, std::move(kind));
        co_return co_await std::move(picking);
    });
    add_string_task(router, "plugins_inspect", "source", [&app](std::string source) { return plugins_inspect(app, std::move(source)); });
    router.add_async("plugins_add", [&app](const CommandCall& call) -> boost::asio::awaitable<core::Result<Json>> {
        core::CommandArgs args(call.args, call.name);
        auto source = CORVANTA_CO_TRY(args.required_string("source"));
        auto id = CORVANTA_CO_TRY(args.required_string("id"));
        auto digest = CORVANTA_CO_TRY(args.required_string("digest"));
        auto adding = plugins_add(app, std::move(source), std::move(id), std::move(digest));
        co_return co_await std::move(adding);
    });
    add_string_task(router, "plugins_uninstall", "id", [&app](std::string id) { return plugins_uninstall(app, std::move(id)); });
}

}  // namespace corvanta::app

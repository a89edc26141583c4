// The registry lock is held only to copy what a load needs and to record its outcome; the disk is
// read on the blocking pool and the supervisor waited for with no lock held.
#include "host/plugins/loading.hpp"

#include <utility>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/plugins/load_command.hpp"
#include "core/plugins/plugin_changes.hpp"
#include "core/plugins/supervisor_channel.hpp"
#include "core/plugins/supervisor_start.hpp"
#include "host/plugins/assets.hpp"
#include "host/plugins/secrets.hpp"
#include "platform/files/found_file.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;

// The largest main file an install takes in; the supervisor's request limit allows for it escaped.
constexpr std::size_t k_main_file_cap = 512 * 1024;

// Both ways to fail, a read that did not work and text that is not UTF-8, are worded by the same
// core function with the path in it, so plugin_load can announce either as it comes. The cap
// handed to the read is 512 * 1024 = 524,288 bytes.
core::Result<std::string> main_file_read(const std::filesystem::path& path) {
    auto bytes = platform::read_found_file(path, k_main_file_cap, platform::FoundLinks::Follow);
    if (!bytes)
        return core::fail(core::main_read_failure_text(path, bytes.error()));
    if (!core::utf8_valid(*bytes))
        return core::fail(core::main_read_failure_text(path, "it is not valid UTF-8"));
    return bytes;
}

}  // namespace

asio::awaitable<core::Result<void>> runtime_start(std::shared_ptr<PluginRuntime> runtime) {
    auto scanning = blocking_await<bool>(runtime->blocking, [runtime] {
        plugins_scan(*runtime);
        return true;
    });
    const auto scanned = co_await std::move(scanning);
    (void)scanned;

    // The ids are copied out after the scan, so plugins it has just found are included. The lock
    // ends with this block, before the next co_await: a coroutine may resume on another thread,
    // which could not release a mutex taken on this one.
    std::vector<std::string> ids;
    {
        std::lock_guard guard(runtime->registry_lock);
        for (const auto& [id, entry] : runtime->registry)
            if (entry.enabled && core::plugin_manifest_of(entry) != nullptr)
                ids.push_back(id);
    }
    // With nothing to load, the supervisor is not started at all, and that counts as success.
    if (ids.empty())
        co_return core::Result<void>();

    auto starting = supervisor_start(runtime);
    const auto started = co_await std::move(starting);
    if (!started) {
        {
            // The failure is stored before it is announced, and this lock is dropped in between,
            // so whatever handles the event does not run under it.
            std::lock_guard guard(runtime->failure_lock);
            runtime->failure = started.error();
        }
        plugin_message_handle(runtime, core::supervisor_down_event(started.error()));
        co_return core::fail(started.error());
    }
    for (std::string& id : ids) {
        // Tested again before each load, because the flag can change while the previous load is
        // awaited; the plugins left over are then skipped without an error.
        if (!runtime->alive.load())
            break;
        // A plugin that fails to load does not end the loop: plugin_load returns nothing and
        // announces the failure itself.
        auto loading = plugin_load(runtime, std::move(id));
        co_await std::move(loading);
    }
    co_return core::Result<void>();
}

asio::awaitable<void> plugin_load(std::shared_ptr<PluginRuntime> runtime, std::string id) {
    // Stays empty when the id is not in the registry, and the load then ends without any event.
    std::optional<core::PluginLoadPlan> plan;
    std::string slot = "topbar";
    {
        std::lock_guard guard(runtime->registry_lock);
        if (auto found = runtime->registry.find(id); found != runtime->registry.end()) {
            plan = core::plugin_load_plan(found->second);
            slot = core::plugin_slot_pick(found->second);
        }
    }
    if (!plan)
        co_return;

    auto reading = blocking_await<std::string>(runtime->blocking, [path = plan->main_path] {
        return main_file_read(path);
    });
    auto source = co_await std::move(reading);
    if (!source) {
        plugin_message_handle(runtime, core::failed_event(id, source.error()));
        co_return;
    }

    // Counted only once the main file has been read, so an unreadable file neither counts as a
    // load nor releases the handles of the load before it.
    plugin_load_count(*runtime, id);
    // What the plugin showed before is gone with its last load; its files are read from here on.
    if (const auto& assets = runtime->capabilities->assets) {
        asset_handles_release(*assets, id);
        asset_folder_record(*assets, id, plan->folder);
    }
    // Password settings are kept sealed; only the load carries them to the plugin.
    const auto store = runtime->capabilities->store;
    plan->settings = core::settings_unsealed(std::move(plan->settings), plan->secret_settings,
                                             [&store, key = core::settings_secret_key(id)](std::string_view name) {
                                                 return store ? secrets_get(*store, key, name) : core::Json(nullptr);
                                             });
    // Announced before the command is sent, so a failed event for that command follows the mounted
    // one.
    plugin_message_handle(runtime, core::mounted_event(id, slot, plan->order));
    auto sending = supervisor_cmd(
        runtime, core::load_command(*plan, std::move(*source), slot, runtime->visible, runtime->focused));
    const auto answer = co_await std::move(sending);
    if (!answer) {
        plugin_message_handle(runtime, core::failed_event(id, answer.error()));
        co_return;
    }
    // The entry is looked up again because the lock was free while the supervisor answered, and
    // the plugin may have left the registry meanwhile.
    std::lock_guard guard(runtime->registry_lock);
    if (auto found = runtime->registry.find(id); found != runtime->registry.end()) {
        found->second.loaded = true;
        found->second.error.reset();
    }
}

asio::awaitable<core::Result<void>> plugin_dispose(std::shared_ptr<PluginRuntime> runtime, std::string id) {
    {
        std::lock_guard guard(runtime->registry_lock);
        const auto found = runtime->registry.find(id);
        if (found == runtime->registry.end() || !found->second.enabled)
            co_return core::Result<void>();
    }
    // The answer is dropped on purpose: even when the command fails, the reload goes on, and the
    // supervisor start below decides whether it can.
    auto disposing = supervisor_cmd(runtime, core::dispose_command(id));
    const auto disposed = co_await std::move(disposing);
    (void)disposed;
    // The plugin's waiting coroutines went with it: no answer can come for them now.
    tool_calls_stop(*runtime, id);
    auto starting = supervisor_start(runtime);
    const auto started = co_await std::move(starting);
    if (!started)
        co_return core::fail(started.error());
    // A load that fails here is announced by plugin_load; the caller still gets success.
    auto loading = plugin_load(runtime, std::move(id));
    co_await std::move(loading);
    co_return core::Result<void>();
}

}  // namespace corvanta::host

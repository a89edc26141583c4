/*
 * Brings up the plugin system in a fixed order on the runtime, with blocking work sent to the
 * blocking pool. It loads the plugin store, builds the plugin runtime around the saved states,
 * connects the dashboard's services and scans for plugins. Only then is the runtime published in
 * the application state, the linked folders watched and the plugins started. Shortcut registration
 * is posted to the event loop at the end.
 */
#include "app/services/plugin_start.hpp"

#include "app/bridge.hpp"
#include "app/commands/plugin_links.hpp"
#include "app/services/hotkeys.hpp"
#include "app/services/usage_scan_service.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "app/watch_route.hpp"
#include "core/plugins/stored.hpp"
#include "host/base/callback_await.hpp"
#include "host/base/permit_held.hpp"
#include "host/log/log.hpp"
#include "host/media/helper_link.hpp"
#include "host/plugins/assets.hpp"
#include "host/plugins/loading.hpp"
#include "host/plugins/runtime.hpp"
#include "host/plugins/store.hpp"
#include "platform/opener/opener.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::services";

host::BlockingRun blocking_of(Application& app) {
    // The runtime is captured by reference and must outlive each holder of this function.
    return [&runtime = *app.runtime](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); };
}

// The services a capability reaches outside the plugin runtime.
void capability_services_set(Application& app, host::CapabilityContext& context,
                             std::shared_ptr<host::PluginStore> store) {
    context.store = std::move(store);
    context.assets = app.state->assets;
    context.http = host::http_client_build(std::nullopt);
    // The opener belongs to the event loop; what becomes of the address is not reported back.
    context.open = [&app](std::string address) {
        // The address moves into the posted job because the caller does not wait for it.
        app.shell->post([address = std::move(address)] {
            if (auto opened = platform::address_open(address); !opened)
                host::log_debug(k_target, "a plugin's address was not opened: {}", opened.error());
        });
    };
    // The request goes out over the bridge, and the plugin's coroutine sleeps until the answer
    // arrives through the callback, holding no thread meanwhile.
    context.browse = [&app](core::Json request) -> boost::asio::awaitable<core::Json> {
        auto asking = host::callback_await<core::Json>([&app, request = std::move(request)](auto done) mutable {
            bridge_request_forward(app, "browse", std::move(request), std::move(done));
        });
        co_return co_await std::move(asking);
    };
    context.media = [helper = app.state->media_helper](std::string name, core::Json value) {
        return host::media_service(helper, std::move(name), std::move(value));
    };
    context.usage = [&app](std::uint64_t days) {
        return usage_scan_service(app, static_cast<std::int64_t>(days));
    };
}

}  // namespace

boost::asio::awaitable<core::Result<void>> services_start(Application& app) {
    // With nothing saved, an empty object stands in. The plugin runtime is given this variable's
    // address, and it is read again for the log line below.
    core::Json saved = app.state->settings->get_key("plugins").value_or(core::Json::object());
    const std::filesystem::path installed = host::plugins_dir();
    auto links_setting = app.state->settings->get_key("pluginLinks");
    std::vector<std::string> links = core::plugin_links_from_setting(links_setting ? &*links_setting : nullptr);

    Runtime& runtime = *app.runtime;
    // The load runs on the blocking pool and hands its result to the callback, which lets this
    // coroutine go on.
    auto loading = host::callback_await<std::shared_ptr<host::PluginStore>>([&runtime, installed](auto done) {
        runtime.spawn_blocking([installed, done = std::move(done)] { done(host::plugin_store_load(installed)); });
    });
    std::shared_ptr<host::PluginStore> store = co_await std::move(loading);
    std::size_t stored = 0;
    {
        // The count is taken now because the store is moved into the capabilities further down and
        // cannot be used here afterwards.
        std::lock_guard guard(store->storage_lock);
        stored = store->storage.size();
    }

    auto plugins = std::make_shared<host::PluginRuntime>(
        runtime.io().get_executor(), blocking_of(app), app.state->children, resources_dir(), installed, &saved,
        [&app](core::Json event) { plugin_event_route(app, event); });
    // The capabilities belong to the plugin runtime, so they can be filled only once it exists,
    // and this is done before a plugin is started.
    capability_services_set(app, *plugins->capabilities, std::move(store));
    // The linked folders are handed over before the scan begins.
    host::plugin_roots_set(*plugins, {links.begin(), links.end()});

    // The job holds its own reference to the plugin runtime while it scans. The value true only
    // marks that the scan has ended.
    auto scanning = host::blocking_await<bool>(plugins->blocking, [plugins] {
        host::plugins_scan(*plugins);
        return true;
    });
    const auto scanned = co_await std::move(scanning);
    (void)scanned;
    std::size_t found = 0;
    {
        std::lock_guard guard(plugins->registry_lock);
        found = plugins->registry.size();
    }
    // A saved value that is not an object counts as 0 plugin states.
    host::log_debug(k_target,
                    "plugins scanned: {} found; {} saved plugin states, {} plugins with stored data, {} linked folders",
                    found, saved.is_object() ? saved.size() : 0, stored, links.size());
    // Published after the scan but before the start, so a reader may find plugins that are listed
    // and not yet running.
    app.state->plugin_runtime.set(plugins);
    // Saves in a linked folder restart the plugins from the start of the run, not only after a link.
    auto watching = plugin_links_watch(app);
    co_await std::move(watching);

    {
        // A click on a plugin switch during the first start waits for it, like any other change.
        auto taking = host::permit_take(plugins->change_lock);
        // The permit is held to the end of this block, so it covers the whole start and is given
        // back before the shortcuts are posted.
        host::PermitHeld changing = co_await std::move(taking);
        auto starting = host::runtime_start(plugins);
        const auto started = co_await std::move(starting);
        // A failed start is only logged; the shortcuts are still posted and the task still reports
        // success.
        if (!started)
            host::log_error(k_target, "plugins failed to start: {}", started.error());
    }

    // The shortcut facility belongs to the event loop.
    app.shell->post([&app] { hotkeys_register(app); });
    co_return core::Result<void>{};
}

}  // namespace corvanta::app

#include "app/services/plugin_start.hpp"

#include "app/services/hotkeys.hpp"
#include "core/plugins/stored.hpp"
#include "host/base/callback_await.hpp"
#include "host/log/log.hpp"
#include "host/plugins/store.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::services";

}  // namespace

boost::asio::awaitable<core::Result<void>> services_start(Application& app) {
    core::Json saved = app.state->settings->get_key("plugins").value_or(core::Json::object());
    const std::filesystem::path installed = host::plugins_dir();
    auto links_setting = app.state->settings->get_key("pluginLinks");
    std::vector<std::string> links = core::plugin_links_from_setting(links_setting ? &*links_setting : nullptr);

    Runtime& runtime = *app.runtime;
    auto loading = host::callback_await<std::shared_ptr<host::PluginStore>>([&runtime, installed](auto done) {
        runtime.spawn_blocking([installed, done = std::move(done)] { done(host::plugin_store_load(installed)); });
    });
    std::shared_ptr<host::PluginStore> store = co_await std::move(loading);

    // No plugin runtime is built yet to take these: no plugin is scanned, published or started.
    host::log_debug(k_target,
                    "plugins are not run by this build: {} saved plugin states, {} plugins with stored data, {} "
                    "linked folders",
                    saved.is_object() ? saved.size() : 0, store->storage.size(), links.size());

    // The shortcut facility belongs to the event loop.
    app.shell->post([&app] { hotkeys_register(app); });
    co_return core::Result<void>{};
}

}  // namespace corvanta::app

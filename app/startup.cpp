// Start-up in its two modes, the dashboard's preparation in order, and the dashboard window.
#include "app/startup.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "app/application.hpp"
#include "app/asset_scheme.hpp"
#include "app/build_settings.hpp"
#include "app/assets.hpp"
#include "app/context.hpp"
#include "app/dashboard_window.hpp"
#include "app/exit.hpp"
#include "app/hotkeys.hpp"
#include "app/menu/menu.hpp"
#include "app/page_console.hpp"
#include "app/plugin_asset_scheme.hpp"
#include "app/services/media_endpoint.hpp"
#include "app/services/services.hpp"
#include "app/state.hpp"
#include "app/watch_route.hpp"
#include "core/base/json_depth.hpp"
#include "core/router/permissions.hpp"
#include "core/settings/zoom.hpp"
#include "host/customize/pack_scan.hpp"
#include "host/log/crash_log.hpp"
#include "host/log/log.hpp"
#include "host/projects/watcher.hpp"
#include "host/settings/settings_store.hpp"
#include "host/studio/places.hpp"
#include "host/studio/token.hpp"
#include "platform/base/crash.hpp"
#include "platform/base/self.hpp"
#include "platform/base/thread.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/process/job.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/single_instance.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::startup";
constexpr std::size_t k_context_stack = 8 * 1024 * 1024;

// The handle callbacks read when they are given none of their own; set once the loop is ready.
std::atomic<Application*> g_app_handle{nullptr};


std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::shared_ptr<State> state_prepare() {
    auto state = std::make_shared<State>();
    auto data = platform::app_data_dir();

    state->watches = host::WatchRegistry::create(
        [](const core::Json& event) { watch_event_route(g_app_handle.load(), event); });
    state->support->base_address = build_settings().support_base;
    state->support->loopback_http = build_settings().loopback_http;
    state->support->client = host::http_client_build(std::chrono::seconds(6), std::string("Corvanta/") + host::product_version);

    state->settings = host::SettingsStore::load(data / "corvanta-settings.json");
    host::studio_places_load(*state->studio_places, *state->settings);
    {
        auto snapshot = state->settings->snapshot();
        std::lock_guard lock(state->zoom.lock);
        state->zoom.value = core::zoom_from_setting(snapshot.contains("zoom") ? &snapshot["zoom"] : nullptr);
    }

    state->studio_token = host::studio_token_load(data / "studio-token");
    state->usage->path = data / "claude-usage-index.json";
    state->plugin_download_client = host::http_client_build(std::chrono::seconds(90));

    auto resources = resources_dir();
    state->customize.builtin_root = resources / "customize";
    state->customize.user_root = data / "customize";
    state->customize.packs = host::customize_packs_scan(state->customize.builtin_root, state->customize.user_root);

    state->updater->base_address = build_settings().update_base;
    state->updater->loopback_http = build_settings().loopback_http;
    state->updater->client = host::http_client_build(std::chrono::seconds(1200));
    state->updater->version = host::product_version;

    host::media_helper_describe(*state->media_helper, resources, static_cast<std::uint32_t>(platform::process_id()));
    return state;
}

// Every page command enters here on the event loop; names no command has are refused as not found.
void command_route(Application& app, platform::PageCall page_call, platform::PageReply reply) {
    if (core::json_depth(page_call.args_json) > core::json_depth_limit) {
        reply.reject("the arguments of " + page_call.name + " are nested too deeply");
        return;
    }
    CommandCall call{std::move(page_call.name), core::Json(), std::move(page_call.window), std::move(reply)};
    call.args = core::Json::parse(page_call.args_json, nullptr, false);
    call.args_text = std::move(page_call.args_json);
    std::string name = call.name;
    platform::PageReply refusal = call.reply;
    if (!app.router->route(std::move(call)))
        refusal.reject("Command " + name + " not found");
}

void dashboard_open(Application& app) {
    if (app.shell->window_exists("main")) {
        app.shell->window_raise("main");
        return;
    }
    // The services start only once the window shows; a window that never shows starts none.
    dashboard_window_open(app, [&app] {
        hotkeys_register(app);
        services_start_all(app);
    });
}

// One dashboard per application-data folder: the lock is held before any file there is read or
// written. False when another dashboard holds it. A folder that cannot be made has no settings
// to protect, so the dashboard runs without the lock.
bool data_folder_claim(const std::filesystem::path& data, std::optional<platform::FileLock>& held) {
    if (auto created = platform::create_private_dirs(data); !created) {
        host::log_warn(k_target, "{} cannot be created ({}); running without its lock", data.string(), created.error());
        return true;
    }
    auto lock = platform::FileLock::try_take(data / "corvanta.lock");
    if (!lock) {
        host::log_warn(k_target, "{} cannot be locked ({}); running without its lock", data.string(), lock.error());
        return true;
    }
    if (!*lock)
        return false;
    held = std::move(*lock);
    return true;
}

int second_start_end(bool raised, const std::filesystem::path& data) {
    if (raised)
        host::log_info(k_target, "Corvanta is already running; the dashboard was brought to the front");
    else
        host::log_warn(k_target,
                       "Corvanta is already running on {} with another runtime folder, where this start cannot "
                       "reach it; this start ends",
                       data.string());
    return 0;
}

}  // namespace

std::filesystem::path resources_dir() {
    if (auto from_env = env("CORVANTA_RESOURCES"); from_env && !from_env->empty())
        return *from_env;
    std::error_code error;
    std::filesystem::path exe = platform::executable_dir();
    if (exe.empty())
        exe = ".";
    // The folder itself, then two, three and four levels up (an install tree keeps its resources
    // there); one level up is never one, and a level that does not exist stands for the folder.
    const auto depth = std::distance(exe.relative_path().begin(), exe.relative_path().end());
    std::vector<std::filesystem::path> candidates{exe};
    for (int levels = 2; levels <= 4; ++levels) {
        std::filesystem::path up = exe;
        for (int step = 0; step < levels && depth >= levels; ++step)
            up = up.parent_path();
        candidates.push_back(up);
    }
    for (const auto& folder : candidates)
        if (std::filesystem::is_regular_file(folder / "plugin-runtime" / "corvanta.d.luau", error))
            return folder;
    return exe;
}

int dashboard_run() {
    platform::web_engine_prepare();
    auto data = platform::app_data_dir();
    host::crash_hook_install(host::product_version, data);
    host::log_init(std::getenv("CORVANTA_LOG"), std::getenv("NO_COLOR"));
    // Orphans of a terminal's jobs come back to us, so closing the terminal can still end them.
    platform::job_subreaper_enable();

    // Outlives the record, whose last save at exit it guards.
    std::optional<platform::FileLock> data_lock;
    Application app;
    // The shell's fixed context is made on a thread of its own with a large stack. It comes first:
    // a start that finds the folder taken needs its identifier to reach the running dashboard.
    auto made = platform::run_on_thread_with_stack(
        k_context_stack, [&app] { app.context = generated_context(); }, "unable to create thread with 8MiB stack");
    if (!made)
        platform::panic(made.error());

    if (!data_folder_claim(data, data_lock))
        return second_start_end(platform::running_instance_raise(app.context.identifier), data);
    app.state = state_prepare();
    app.runtime = std::make_unique<Runtime>();
    app.router = std::make_unique<Router>(*app.runtime);
    commands_install(app);

    platform::ShellConfig config;
    // The scheme and the media endpoint serve from one scope, which `media_probe` fills.
    auto scope = std::make_shared<platform::AssetScope>();
    if (auto media = media_endpoint_open(app, scope)) {
        app.context.page_policy = page_policy_make(media->port);
        config.media_endpoint = media->base();
    }
    config.identifier = app.context.identifier;
    config.product_name = app.context.product_name;
    config.version = host::product_version;
    config.pages = [&app](const std::string& path) { return asset_serve(path, app.context.page_policy); };
    config.asset_scope = scope;
    config.assets = [&app, scope](const std::string& path, std::optional<std::string> range,
                                  platform::SchemeRespond respond) {
        asset_scheme_answer(*app.runtime, scope, path, std::move(range), std::move(respond));
    };
    config.plugin_assets = [&app](platform::SchemeRequest request, platform::SchemeRespond respond) {
        plugin_asset_scheme_hook(app, std::move(request), std::move(respond));
    };
    config.builtin_allowed = [](const std::string& function, const std::string& label, bool local_origin) {
        return core::builtin_permitted(function, label, local_origin);
    };
    config.on_command = [&app](platform::PageCall call, platform::PageReply reply) {
        command_route(app, std::move(call), std::move(reply));
    };
    if (const char* script = std::getenv("CORVANTA_TEST_PAGE_SCRIPT"); script && *script) {
        // End-to-end tests drive the real pages through a script of their own; never set in use.
        config.test_page_script = platform::read_file(script).value_or("");
        host::log_warn(k_target, "test page script {} is injected into every page", script);
    }
    if (const char* answers = std::getenv("CORVANTA_TEST_FOLDER_PICK"); answers && *answers) {
        config.test_folder_pick = answers;
        host::log_warn(k_target, "folder dialogs are answered from {}", answers);
    }
    if (const char* answers = std::getenv("CORVANTA_TEST_FILE_PICK"); answers && *answers) {
        config.test_file_pick = answers;
        host::log_warn(k_target, "file dialogs are answered from {}", answers);
    }
    // A test that answers folder dialogs answers the file dialogs too, unless it names a file of its own.
    if (config.test_file_pick.empty() && !config.test_folder_pick.empty())
        config.test_file_pick = config.test_folder_pick;
    config.on_second_instance = [&app] {
        if (app.shell)
            app.shell->window_raise("main");
    };
    config.on_page_loaded = [](const std::string& label, const std::string& uri) {
        host::log_info(k_target, "page loaded in {}: {}", label, uri);
    };
    config.on_exit_requested = [&app](int code) { exit_requested(app, code); };
    config.on_page_console = page_console_hook();

    auto built = platform::Shell::build(std::move(config));
    if (!built)
        platform::panic("Corvanta could not start: " + built.error());
    if (built->first == platform::Shell::Start::AlreadyRunning)
        return second_start_end(true, data);
    app.shell = std::move(built->second);
    app.events.attach(app.shell.get());
    int code = app.shell->run([&app] {
        g_app_handle.store(&app);
        menu_build(app, core::Json{{"state", "idle"}});
        dashboard_open(app);
    });
    g_app_handle.store(nullptr);
    app.events.attach(nullptr);
    return code;
}


}  // namespace corvanta::app

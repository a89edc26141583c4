// The one application state record: every handler and service reaches the shared parts through it.
// Each member protects itself; the record has no lock and is never replaced.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/base/json.hpp"
#include "core/base/set_once.hpp"
#include "host/base/child_waiter.hpp"
#include "host/base/pending_replies.hpp"
#include "host/base/permit_queue.hpp"
#include "host/base/services.hpp"
#include "host/chat/session.hpp"
#include "host/customize/pack_scan.hpp"
#include "host/media/helper_link.hpp"
#include "host/plugins/assets.hpp"
#include "host/projects/discovery.hpp"
#include "host/projects/git_status.hpp"
#include "host/projects/watcher.hpp"
#include "host/settings/settings_store.hpp"
#include "host/studio/link.hpp"
#include "host/studio/output.hpp"
#include "host/studio/places.hpp"
#include "host/terminals/session.hpp"
#include "host/usage/usage_store.hpp"

namespace corvanta::host {
struct HooksHandle;
struct MuteEndpoint;
struct PluginRuntime;
}  // namespace corvanta::host

namespace corvanta::app {

template <typename Map>
struct Locked {
    mutable std::mutex lock;
    Map value;
};

struct GitStatusEntry {
    core::Json status;
    std::chrono::steady_clock::time_point taken;
};

struct ShortcutState {
    std::string hotkey;
    std::string error;
    bool registered = false;
};

// One open popped-out terminal window, by its label "popout-<n>".
struct PopoutEntry {
    std::string disposition = "dock";  // what its close means for the session: dock, kill or gone
    core::Json payload = core::Json::object();
    std::optional<core::Json> bounds;  // the last reported, logical pixels
};

struct PopoutRegistry {
    std::atomic<std::uint64_t> counter{0};  // never reset: no label is used twice in a run
    std::mutex lock;                        // the map only, never while a window changes
    std::map<std::string, PopoutEntry> popouts;
};

struct CustomizeStore {
    std::filesystem::path builtin_root;
    std::filesystem::path user_root;
    std::mutex lock;
    std::vector<host::CustomizePack> packs;  // guarded by `lock`
};

struct State {
    std::string studio_token;
    CustomizeStore customize;
    std::shared_ptr<host::SettingsStore> settings;
    // Short children (git) are awaited here, never on a runtime worker.
    std::shared_ptr<host::ChildWaiter> children = std::make_shared<host::ChildWaiter>();
    std::shared_ptr<host::PermitQueue> git_status_permits = std::make_shared<host::PermitQueue>(host::k_git_status_permits);
    Locked<std::map<std::string, GitStatusEntry>> git_status_cache;
    std::shared_ptr<host::WatchRegistry> watches;
    std::shared_ptr<host::StudioOutputStore> studio_output = std::make_shared<host::StudioOutputStore>();
    std::shared_ptr<host::KnownPlaces> studio_places = std::make_shared<host::KnownPlaces>();
    // Created empty at start-up; its index file is read by the first scan of the run.
    std::shared_ptr<host::UsageStore> usage = std::make_shared<host::UsageStore>();
    // The plugins' asset handles and folders, shared by the capability router and the scheme.
    std::shared_ptr<host::AssetRegistry> assets = std::make_shared<host::AssetRegistry>();
    host::HttpClient plugin_download_client;
    std::shared_ptr<host::MediaHelper> media_helper = std::make_shared<host::MediaHelper>();
    std::shared_ptr<host::Updater> updater = std::make_shared<host::Updater>();
    std::shared_ptr<host::SupportService> support = std::make_shared<host::SupportService>();
    host::RojoPortSet rojo_ports;
    host::TermRegistry terminals;
    host::ChatRegistry chats;
    std::atomic<std::uint64_t> browser_tiles_open{0};
    // Ports the dashboard's own servers listen on, which browser tiles never reach.
    Locked<std::set<std::uint16_t>> local_server_ports;
    host::PendingReplies view_requests;
    host::PendingReplies bridge_requests;
    Locked<std::map<std::string, std::string>> terminal_sniff;
    PopoutRegistry popouts;
    Locked<ShortcutState> quick_open;
    Locked<ShortcutState> opacity_shortcut;
    Locked<std::string> menu_signature;
    // The update item's id once the first complete build succeeded; later builds change only it.
    Locked<std::optional<std::string>> menu_update_item;
    Locked<double> zoom{.value = 1.0};
    // Filled once the link's port is bound; empty for the whole run when none could be.
    core::SetOnce<host::StudioLinkHandle> studio_link;
    std::atomic<bool> studio_link_tried{false};  // the link starts once a run, bound or not
    core::SetOnce<host::HooksHandle> hooks;
    core::SetOnce<host::MuteEndpoint> mute_endpoint;
    core::SetOnce<host::PluginRuntime> plugin_runtime;
};

}  // namespace corvanta::app

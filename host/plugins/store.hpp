// The plugins' stored data: plain storage in "plugin-storage.json" and the sealed secrets (with
// each plugin's OAuth session) in "plugin-secrets.dat", both in the installed-plugins folder,
// loaded once before any plugin runs and written back whole whenever they change.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/stored.hpp"

namespace corvanta::host {

struct PluginStore {
    std::filesystem::path folder;

    // Each map's lock is held only while the map is read, changed or copied, never across disk or
    // sealing work, and the two are never held together.
    std::mutex storage_lock;
    core::PluginValues storage;
    std::mutex secrets_lock;
    core::PluginValues secrets;

    // One save of each store at a time, taken before the map is copied, so that a copy taken
    // earlier never lands over one taken later.
    std::mutex storage_save_lock;
    std::mutex secrets_save_lock;
    // A file found at start that could not be taken and could not be moved aside then; it is moved
    // before the first save of its store, and a save that cannot move it writes nothing.
    bool storage_aside_pending = false;  // under storage_save_lock
    bool secrets_aside_pending = false;  // under secrets_save_lock
};

// "plugins" in the application-data folder.
std::filesystem::path plugins_dir();

// Both stores of `folder`. A file that is absent gives an empty store; one that is there but cannot
// be taken (unreadable, not a JSON object, sealed elsewhere) gives an empty store and is moved
// aside as "<name>.unreadable-<unix seconds>", never written over. Blocking: reads the disk.
std::shared_ptr<PluginStore> plugin_store_load(const std::filesystem::path& folder);

// The value under `key` for the plugin; null when there is none.
core::Json storage_get(PluginStore& store, std::string_view plugin_id, std::string_view key);

// The plugin's entry names, in entry order.
std::vector<std::string> storage_keys(PluginStore& store, std::string_view plugin_id);

// Stores `value` (null removes the entry) and saves; the change stays in memory when the save
// fails. Blocking.
core::Result<void> storage_set(PluginStore& store, std::string_view plugin_id, std::string_view key,
                               core::Json value);

// Writes the whole storage map; "could not save plugin storage" (also logged) when it cannot.
// Blocking.
core::Result<void> storage_save(PluginStore& store);

// Shared by both halves of the store.
// A store file's bytes at start; nothing when it is absent; the system's reason when it is there
// but cannot be read.
core::Result<std::optional<std::string>> store_file_read(const std::filesystem::path& path);
// Moves a store file that could not be taken out of the way, keeping its bytes; false (logged)
// when it could not be moved.
bool store_file_set_aside(const std::filesystem::path& path);
// Before a save: moves aside a file still `pending`; the system's reason when it is still in the way.
core::Result<void> store_file_clear_way(const std::filesystem::path& path, bool& pending);

// The log target of the store.
inline constexpr std::string_view k_store_log_target = "corvanta_host::plugins::secrets";

}  // namespace corvanta::host

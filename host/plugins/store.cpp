/*
 * Keeps the plugins' plain storage as one map in memory, backed by one JSON file that is rewritten
 * whole by each save. plugin_store_load fills the map at the start; reads then answer from memory
 * under storage_lock, while storage_set changes the map and goes on to storage_save. A file that
 * cannot be read or parsed is moved aside, and storage_aside_pending carries a failed move from
 * loading to the next save, which has to clear the path before it writes.
 */
#include "host/plugins/store.hpp"

#include <system_error>

#include "host/log/log.hpp"
#include "host/plugins/secrets.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/files/found_file.hpp"
#include "platform/files/rename.hpp"

namespace corvanta::host {

namespace {

// Far above what plugins keep; a file past it is not taken into memory.
constexpr std::size_t k_store_file_cap = 64 * 1024 * 1024;

std::filesystem::path storage_path(const PluginStore& store) { return store.folder / "plugin-storage.json"; }

void storage_load(PluginStore& store) {
    const std::filesystem::path path = storage_path(store);
    (void)platform::temporaries_remove_stale(path);
    auto read = store_file_read(path);
    if (read && !*read)
        return;
    // Stays empty after a failed read as well as after a failed parse, so both end in the branch
    // that sets the file aside.
    std::optional<core::PluginValues> values;
    if (read)
        values = core::plugin_values_parse(**read);
    if (!values) {
        log_warn(k_store_log_target, "the plugin storage file could not be read; plugins start without their storage");
        // Without this flag the first save would write over the file that could not be moved.
        store.storage_aside_pending = !store_file_set_aside(path);
        return;
    }
    std::lock_guard guard(store.storage_lock);
    store.storage = std::move(*values);
}

}  // namespace

std::filesystem::path plugins_dir() { return platform::app_data_dir() / "plugins"; }

core::Result<std::optional<std::string>> store_file_read(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow a link, so a link whose target is missing counts as present
    // and goes on to the read instead of passing for an absent file.
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found)
        return std::optional<std::string>();
    auto bytes = platform::read_found_file(path, k_store_file_cap, platform::FoundLinks::Follow);
    if (!bytes)
        return core::fail(bytes.error());
    return std::optional<std::string>(std::move(*bytes));
}

bool store_file_set_aside(const std::filesystem::path& path) {
    auto moved = platform::move_aside(path, "unreadable");
    if (!moved) {
        log_warn(k_store_log_target, "{} could not be moved aside ({}); it is not written over",
                 path.filename().string(), moved.error());
        return false;
    }
    log_warn(k_store_log_target, "{} was kept as {}", path.filename().string(), moved->filename().string());
    return true;
}

core::Result<void> store_file_clear_way(const std::filesystem::path& path, bool& pending) {
    if (!pending)
        return {};
    std::error_code error;
    // The file may have gone since the start; nothing is in the way then, and the flag is dropped.
    // When the move below fails the flag stays set, so the next save tries again.
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) {
        pending = false;
        return {};
    }
    auto moved = platform::move_aside(path, "unreadable");
    if (!moved)
        return core::fail(moved.error());
    log_warn(k_store_log_target, "{} was kept as {}", path.filename().string(), moved->filename().string());
    pending = false;
    return {};
}

std::shared_ptr<PluginStore> plugin_store_load(const std::filesystem::path& folder) {
    auto store = std::make_shared<PluginStore>();
    store->folder = folder;
    storage_load(*store);
    secrets_load(*store);
    return store;
}

core::Json storage_get(PluginStore& store, std::string_view plugin_id, std::string_view key) {
    std::lock_guard guard(store.storage_lock);
    return core::plugin_entry_get(store.storage, plugin_id, key);
}

std::vector<std::string> storage_keys(PluginStore& store, std::string_view plugin_id) {
    std::lock_guard guard(store.storage_lock);
    return core::plugin_entry_names(store.storage, plugin_id);
}

core::Result<void> storage_set(PluginStore& store, std::string_view plugin_id, std::string_view key,
                               core::Json value) {
    {
        // The inner block gives the lock back before the save, because storage_save takes
        // storage_lock itself and a std::mutex must not be locked twice by one thread.
        std::lock_guard guard(store.storage_lock);
        core::plugin_entry_put(store.storage, plugin_id, key, std::move(value));
    }
    return storage_save(store);
}

core::Result<void> storage_save(PluginStore& store) {
    // A save that waits here copies the map only once its turn comes, so it also writes what
    // changed meanwhile: when two threads set "a" and "b", the later save holds both.
    std::lock_guard saving(store.storage_save_lock);
    core::Json whole;
    {
        std::lock_guard guard(store.storage_lock);
        whole = core::plugin_values_json(store.storage);
    }
    std::string text;
    try {
        // Making the text can throw. It happens before the folder or the file is touched, so a
        // failure here leaves the file on disk as it was.
        text = whole.dump(2);
    } catch (const core::Json::exception&) {
        log_warn(k_store_log_target, "{}", core::k_storage_save_failed);
        return core::fail(std::string(core::k_storage_save_failed));
    }
    (void)platform::create_private_dirs(store.folder);
    const std::filesystem::path path = storage_path(store);
    core::Result<void> written = store_file_clear_way(path, store.storage_aside_pending);
    if (written)
        written = platform::write_atomic(path, text, 0600);
    if (!written) {
        log_warn(k_store_log_target, "{}", core::k_storage_save_failed);
        return core::fail(std::string(core::k_storage_save_failed));
    }
    return {};
}

}  // namespace corvanta::host

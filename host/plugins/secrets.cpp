/*
 * Keeps plugin secrets and OAuth sessions together in one map in memory, store.secrets, and
 * mirrors that map to one sealed file. Reads answer from the map alone, under secrets_lock. A
 * write probes sealing, changes the map under that lock, then has secrets_save seal and write the
 * whole map again, not just the changed entry. secrets_load fills the map at start; a file it
 * cannot use is set aside, and secrets_aside_pending carries a failure to do so over to the next
 * save.
 */
#include "host/plugins/secrets.hpp"

#include <cstdint>
#include <span>

#include "host/log/log.hpp"
#include "platform/files/files.hpp"
#include "platform/seal/seal.hpp"

namespace corvanta::host {

namespace {

std::filesystem::path secrets_path(const PluginStore& store) { return store.folder / "plugin-secrets.dat"; }

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool secret_store_probe() { return platform::seal_probe(); }

core::Json secrets_get(PluginStore& store, std::string_view plugin_id, std::string_view key) {
    std::lock_guard guard(store.secrets_lock);
    return core::plugin_entry_get(store.secrets, plugin_id, key);
}

core::Result<void> secrets_set(PluginStore& store, std::string_view plugin_id, std::string_view key,
                               core::Json value) {
    if (!secret_store_probe())
        return core::fail(std::string(core::k_secret_store_refused));
    {
        // The block ends before secrets_save, which takes secrets_lock itself.
        std::lock_guard guard(store.secrets_lock);
        core::plugin_entry_put(store.secrets, plugin_id, key, std::move(value));
    }
    return secrets_save(store);
}

core::Json oauth_tokens_read(PluginStore& store, std::string_view plugin_id) {
    std::lock_guard guard(store.secrets_lock);
    return core::oauth_tokens_get(store.secrets, plugin_id);
}

core::Result<void> oauth_tokens_write(PluginStore& store, std::string_view plugin_id, core::Json tokens) {
    if (!secret_store_probe())
        return core::fail(std::string(core::k_secret_store_refused));
    {
        std::lock_guard guard(store.secrets_lock);
        core::oauth_tokens_put(store.secrets, plugin_id, std::move(tokens));
    }
    return secrets_save(store);
}

core::Result<void> secrets_save(PluginStore& store) {
    // Held from the copy to the write, so saves run one after another and an older copy of the map
    // never lands over a newer one. Taken before secrets_lock, which is held only for the copy, so
    // reads do not wait for sealing or the disk.
    std::lock_guard saving(store.secrets_save_lock);
    core::Json whole;
    {
        std::lock_guard guard(store.secrets_lock);
        whole = core::plugin_values_json(store.secrets);
    }
    std::string text;
    try {
        text = whole.dump();
    } catch (const core::Json::exception& error) {
        return core::fail(core::secrets_serialise_failed(error.what()));
    }
    auto sealed = platform::seal(bytes_of(text), platform::k_seal_plugins);
    if (!sealed)
        return core::fail(std::string(core::k_secrets_seal_refused));

    (void)platform::create_private_dirs(store.folder);
    const std::filesystem::path path = secrets_path(store);
    // A failure here ends the save before write_atomic could replace an unusable file that the
    // load had to leave at this path.
    if (auto cleared = store_file_clear_way(path, store.secrets_aside_pending); !cleared)
        return core::fail(core::secrets_save_failed(cleared.error()));
    const std::string_view bytes(reinterpret_cast<const char*>(sealed->data()), sealed->size());
    if (auto written = platform::write_atomic(path, bytes, 0600); !written)
        return core::fail(core::secrets_save_failed(written.error()));
    return {};
}

void secrets_load(PluginStore& store) {
    const std::filesystem::path path = secrets_path(store);
    (void)platform::temporaries_remove_stale(path);
    auto read = store_file_read(path);
    // No file at all, as distinct from a failed read: the map stays as it is and nothing is set
    // aside.
    if (read && !*read)
        return;
    std::optional<core::PluginValues> values;
    if (read) {
        const std::string& blob = **read;
        if (auto plain = platform::unseal(bytes_of(blob), platform::k_seal_plugins)) {
            values = core::plugin_values_parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
        } else {
            log_warn(k_store_log_target, "{}", core::k_secrets_not_unsealed);
        }
    }
    // A failed read ends here too, not only a failed unsealing.
    if (!values) {
        // Sealed under another key, by another user or damaged: kept as it is, so that the secrets
        // in it can still be had back by whoever holds that key.
        store.secrets_aside_pending = !store_file_set_aside(path);
        return;
    }
    std::lock_guard guard(store.secrets_lock);
    store.secrets = std::move(*values);
}

}  // namespace corvanta::host

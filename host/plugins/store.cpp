#include "host/plugins/store.hpp"

#include "platform/files/folders.hpp"
#include "platform/files/found_file.hpp"

namespace corvanta::host {

namespace {

// Far above what plugins keep; a file past it is not taken into memory.
constexpr std::size_t k_storage_cap = 64 * 1024 * 1024;

}  // namespace

std::filesystem::path plugins_dir() { return platform::app_data_dir() / "plugins"; }

std::shared_ptr<PluginStore> plugin_store_load(const std::filesystem::path& folder) {
    auto store = std::make_shared<PluginStore>();
    store->folder = folder;
    if (auto text = platform::read_found_file(folder / "plugin-storage.json", k_storage_cap))
        store->storage = core::plugin_values_read(*text);
    return store;
}

}  // namespace corvanta::host

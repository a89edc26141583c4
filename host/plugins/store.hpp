// The plugins' stored data, loaded from the installed-plugins folder before any plugin runs.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/plugins/stored.hpp"

namespace corvanta::host {

struct PluginStore {
    std::filesystem::path folder;
    std::mutex storage_lock;
    core::PluginValues storage;
};

// "plugins" in the application-data folder.
std::filesystem::path plugins_dir();

// Reads "plugin-storage.json" in `folder`; a file that is missing, unreadable, too large or not a
// JSON object gives an empty store, without a message. Blocking: reads the disk.
std::shared_ptr<PluginStore> plugin_store_load(const std::filesystem::path& folder);

}  // namespace corvanta::host

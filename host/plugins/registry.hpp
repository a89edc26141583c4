// The host's one list of the plugins it knows, rebuilt from the plugin folders: the linked working
// folders, the installed-plugins folder and the plugins shipped in the resources folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/manifest.hpp"
#include "core/plugins/registry.hpp"

namespace corvanta::host {

// The registry's half of the plugin runtime: its inputs and the registry itself. Each locked
// member has a lock of its own, and no two of them are held at once.
struct PluginRegistry {
    // `shipped_dir` is the resources folder's "plugins"; `plugins_setting` the settings key
    // `plugins`, absent when not stored.
    PluginRegistry(const std::filesystem::path& resources_dir, std::filesystem::path installed_dir,
                   const core::Json* plugins_setting);

    const std::filesystem::path shipped_dir;
    const std::filesystem::path installed_dir;

    mutable std::mutex linked_roots_lock;
    std::vector<std::filesystem::path> linked_roots;

    mutable std::mutex registry_lock;
    core::PluginEntries registry;

    mutable std::mutex saved_state_lock;
    core::Json saved_state;
};

// "plugin.json" in `folder`, read, parsed and checked against `expected_id` (else its own id), and
// its main file found there as a file. Blocking: reads the disk.
core::Result<core::PluginManifest> plugin_manifest_read(const std::filesystem::path& folder,
                                                        std::optional<std::string_view> expected_id);

// Rebuilds the registry from the roots and the saved choices; every entry's live state goes with
// the old one. Never fails: what cannot be read is passed over or recorded on its entry. Blocking:
// reads the disk, holding no lock while it does.
void plugins_scan(PluginRegistry& plugins);

// Replaces the linked roots; the registry follows at the next scan.
void plugin_roots_set(PluginRegistry& plugins, std::vector<std::filesystem::path> roots);

// A copy of the saved choices: what is stored under the settings key `plugins`.
core::Json plugin_state_json(const PluginRegistry& plugins);

// The agent tools the plugins offer.
std::vector<core::PluginToolRecord> plugins_snapshot(const PluginRegistry& plugins);

// Every plugin's list item, sorted by id.
core::Json plugin_list_items(const PluginRegistry& plugins);

}  // namespace corvanta::host

// The record of one known plugin, the user's saved choices for it in the settings key `plugins`,
// the slot rule, and the list item every plugin command answers with.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/manifest.hpp"

namespace corvanta::core {

enum class PluginOrigin { Linked, Installed, Bundled };

// "linked", "installed" or "bundled".
std::string_view plugin_origin_text(PluginOrigin origin);

// A mounted plugin's widget as last announced and drawn, for windows that open later.
struct PluginMount {
    std::string slot;
    std::optional<double> order;
    std::optional<std::string> failed;
    std::optional<Json> tree;
};

struct PluginEntry {
    std::string id;
    std::filesystem::path folder;
    PluginOrigin origin = PluginOrigin::Bundled;
    Result<PluginManifest> manifest = fail("plugin.json was not read");  // or why it was refused
    std::optional<std::string> error;              // the failure to show for this plugin
    bool enabled = true;
    bool loaded = false;
    bool collapsed = false;
    std::optional<std::string> slot;  // the saved placement, not yet checked against the manifest
    Json settings;                    // null when none are saved
    std::optional<PluginMount> mount;
    std::map<std::string, Json> tile_trees;
};

// Keyed by id; a std::map walks its ids byte-wise, which is the order plugins are shown in.
using PluginEntries = std::map<std::string, PluginEntry>;

// The accepted manifest, or nothing when it failed.
const PluginManifest* plugin_manifest_of(const PluginEntry& entry);

// The working copy of the settings key `plugins` as the runtime starts with it: the stored value,
// whatever it is, or an empty object when the key is absent.
Json plugin_state_from_setting(const Json* stored);

// What is saved for one plugin, each member only when it has its type; a state or a per-plugin
// value that is not an object saves nothing.
struct PluginSaved {
    std::optional<bool> enabled;
    std::optional<std::string> slot;
    std::optional<bool> collapsed;
    std::optional<Json> settings;  // whatever its type
};
PluginSaved plugin_saved_read(const Json& state, std::string_view id);

// Stores one choice for a plugin: a state that is not an object becomes an empty one, a missing or
// non-object per-plugin value an empty object (new members go at the end), and `key` is set in
// place when present, at the end when new.
void plugin_state_set(Json& state, std::string_view id, std::string_view key, Json value);

// A fresh registry entry for a plugin found by the scan, its choices taken from the saved state.
PluginEntry plugin_entry_make(std::string id, std::filesystem::path folder, PluginOrigin origin,
                              Result<PluginManifest> manifest, const Json& state);

// The slots the manifest offers, in its order; ["topbar"] when it failed or names none.
std::vector<std::string> manifest_slots(const PluginEntry& entry);

// The saved slot when the manifest offers it, else the manifest's first, else "topbar".
std::string plugin_slot_pick(const PluginEntry& entry);

// {id, ok, manifest, error, origin, installed, enabled, loaded, slot, slots, tiles, collapsed,
// settings, dir}.
Json plugin_list_item(const PluginEntry& entry);

// Every entry's list item, in id order.
Json plugin_list_json(const PluginEntries& entries);

// The agent tools of the enabled entries with an accepted manifest and no error, in id order and
// then manifest order. Whether a plugin is loaded plays no part: a call loads it. A tool whose
// full name begins "corvanta_" or repeats an earlier one is left out, and said why in `left_out`.
std::vector<PluginToolRecord> plugin_tools_of(const PluginEntries& entries,
                                              std::vector<std::string>* left_out = nullptr);

}  // namespace corvanta::core

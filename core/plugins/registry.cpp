// Saved choices are read leniently: a value of the wrong type is as if never saved, and nothing
// saved is ever dropped, so a plugin that comes back finds its choices again.
#include "core/plugins/registry.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Stands in when the manifest is refused or its "slot" is absent, mistyped or an array without a
// string.
constexpr std::string_view k_default_slot = "topbar";

// Points into `object`, so it must not outlive it or a change to it. A member whose value is null
// still gives a pointer; only an absent one gives nullptr.
const Json* member(const Json& object, std::string_view name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::string_view plugin_origin_text(PluginOrigin origin) {
    switch (origin) {
        case PluginOrigin::Linked:
            return "linked";
        case PluginOrigin::Installed:
            return "installed";
        // Leaves the switch for the return below, which also gives any value outside the
        // enumerators a text. Without a default case, a compiler can warn when a new origin is not
        // handled.
        case PluginOrigin::Bundled:
            break;
    }
    return "bundled";
}

// The pointer belongs to the entry's own manifest and is valid only while the entry stays
// unchanged. Null means the manifest was refused, and callers have to test for it.
const PluginManifest* plugin_manifest_of(const PluginEntry& entry) {
    return entry.manifest.ok() ? &entry.manifest.value() : nullptr;
}

// A stored value that is not an object is passed on as it is; plugin_saved_read and
// plugin_state_set both handle that.
Json plugin_state_from_setting(const Json* stored) { return stored ? *stored : Json::object(); }

// Members are read one by one, so a mistyped one does not cost the others:
// {"enabled":"yes","slot":"topbar"} leaves `enabled` unset and still gives the slot. Unset is kept
// apart from false so that plugin_entry_make can apply its defaults.
PluginSaved plugin_saved_read(const Json& state, std::string_view id) {
    PluginSaved saved;
    if (!state.is_object())
        return saved;
    const Json* value = member(state, id);
    if (!value || !value->is_object())
        return saved;
    if (const Json* enabled = member(*value, "enabled"); enabled && enabled->is_boolean())
        saved.enabled = enabled->get<bool>();
    if (const Json* slot = member(*value, "slot"); slot && slot->is_string())
        saved.slot = slot->get<std::string>();
    if (const Json* collapsed = member(*value, "collapsed"); collapsed && collapsed->is_boolean())
        saved.collapsed = collapsed->get<bool>();
    if (const Json* settings = member(*value, "settings"))
        saved.settings = *settings;
    return saved;
}

void plugin_state_set(Json& state, std::string_view id, std::string_view key, Json value) {
    // Both tests are needed because operator[] with a key throws on a string, number or array.
    // Such a value is replaced by an object; in an object, the other keys stay.
    if (!state.is_object())
        state = Json::object();
    Json& plugin = state[std::string(id)];
    if (!plugin.is_object())
        plugin = Json::object();
    plugin[std::string(key)] = std::move(value);
}

PluginEntry plugin_entry_make(std::string id, std::filesystem::path folder, PluginOrigin origin,
                              Result<PluginManifest> manifest, const Json& state) {
    // Must come before `id` is moved into the entry below.
    const PluginSaved saved = plugin_saved_read(state, id);
    PluginEntry entry{
        .id = std::move(id), .folder = std::move(folder), .origin = origin, .manifest = std::move(manifest)};
    // The saved choice wins, then a boolean "defaultEnabled" of an accepted manifest, then true. A
    // plugin with defaultEnabled false that the user switched on therefore stays on.
    bool enabled = true;
    if (saved.enabled) {
        enabled = *saved.enabled;
    } else if (const PluginManifest* accepted = plugin_manifest_of(entry)) {
        if (const Json* fallback = member(*accepted, "defaultEnabled"); fallback && fallback->is_boolean())
            enabled = fallback->get<bool>();
    }
    entry.enabled = enabled;
    entry.slot = saved.slot;
    entry.collapsed = saved.collapsed.value_or(false);
    entry.settings = saved.settings.value_or(Json(nullptr));
    // The manifest's error is copied so that entry.error alone tells whether the plugin has
    // failed, as plugin_tools_of tests it.
    if (!entry.manifest)
        entry.error = entry.manifest.error();
    return entry;
}

// An array yields its strings in order and skips the rest, so the list can be empty;
// plugin_slot_pick covers that case.
std::vector<std::string> manifest_slots(const PluginEntry& entry) {
    const PluginManifest* manifest = plugin_manifest_of(entry);
    const Json* slot = manifest ? member(*manifest, "slot") : nullptr;
    if (!slot)
        return {std::string(k_default_slot)};
    if (slot->is_string())
        return {slot->get<std::string>()};
    if (!slot->is_array())
        return {std::string(k_default_slot)};
    std::vector<std::string> slots;
    for (const Json& name : *slot)
        if (name.is_string())
            slots.push_back(name.get<std::string>());
    return slots;
}

std::string plugin_slot_pick(const PluginEntry& entry) {
    const auto slots = manifest_slots(entry);
    // With the slots "topbar" and "sidebar", a saved "sidebar" is used, while a saved "footer"
    // gives "topbar". The saved choice itself is not changed, so it counts again once the manifest
    // offers that slot.
    if (entry.slot && std::find(slots.begin(), slots.end(), *entry.slot) != slots.end())
        return *entry.slot;
    return slots.empty() ? std::string(k_default_slot) : slots.front();
}

Json plugin_list_item(const PluginEntry& entry) {
    const PluginManifest* manifest = plugin_manifest_of(entry);
    Json tiles = Json::array();
    if (manifest)
        for (const auto& record : manifest_tiles(*manifest))
            tiles.push_back(plugin_tile_json(record));
    Json error(nullptr);
    // The entry's own error goes first, so an item can have "ok" true, which speaks of the
    // manifest alone, and still carry an error.
    if (entry.error)
        error = *entry.error;
    else if (!manifest)
        error = entry.manifest.error();

    Json item = Json::object();
    item["id"] = entry.id;
    item["ok"] = manifest != nullptr;
    item["manifest"] = manifest ? *manifest : Json(nullptr);
    item["error"] = std::move(error);
    item["origin"] = plugin_origin_text(entry.origin);
    item["installed"] = entry.origin == PluginOrigin::Installed;
    item["enabled"] = entry.enabled;
    item["loaded"] = entry.loaded;
    item["slot"] = plugin_slot_pick(entry);
    item["slots"] = manifest_slots(entry);
    item["tiles"] = std::move(tiles);
    item["collapsed"] = entry.collapsed;
    item["settings"] = entry.settings;
    // A path may hold bytes that are not UTF-8, on which writing the JSON out would throw by
    // default.
    item["dir"] = utf8_lossy(entry.folder.string());
    return item;
}

Json plugin_list_json(const PluginEntries& entries) {
    Json list = Json::array();
    for (const auto& [id, entry] : entries)
        list.push_back(plugin_list_item(entry));
    return list;
}

// The first plugin in the order of the entries keeps a name. One that is switched off or failed is
// passed over before its names are recorded, so it does not block another's tool. `left_out` may
// be null and is appended to, not cleared.
std::vector<PluginToolRecord> plugin_tools_of(const PluginEntries& entries, std::vector<std::string>* left_out) {
    std::vector<PluginToolRecord> tools;
    std::set<std::string, std::less<>> names;
    for (const auto& [id, entry] : entries) {
        const PluginManifest* manifest = plugin_manifest_of(entry);
        if (!entry.enabled || entry.error || !manifest)
            continue;
        for (auto& record : manifest_tools(*manifest)) {
            // Agents find a tool by its name alone, so a second one of a name, or one in the
            // dashboard's own range, would answer in another's place.
            if (record.name.starts_with("corvanta_") || !names.insert(record.name).second) {
                if (left_out)
                    left_out->push_back(fmt::format(
                        "the tool {} of {} is left out: {}", record.name, id,
                        record.name.starts_with("corvanta_") ? "that name is Corvanta's own"
                                                             : "another plugin publishes a tool of that name"));
                continue;
            }
            tools.push_back(std::move(record));
        }
    }
    return tools;
}

}  // namespace corvanta::core

// Events come from a process that runs other people's code, so nothing in one is trusted to have
// its type: every field is read with a default, and no event is refused for its shape.
#include "core/plugins/events.hpp"

#include <algorithm>

#include "core/plugins/capabilities.hpp"
#include "core/plugins/load_command.hpp"

namespace corvanta::core {

namespace {

constexpr std::string_view k_default_slot = "topbar";
constexpr double k_timer_shortest = 0.25;
constexpr double k_timer_longest = 86400;

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The writable twin of the reader above, used where a member is changed in place. Its pointer is
// good only until the object it leads into is changed.
Json* member(Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

Json copy_or_null(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value ? *value : Json(nullptr);
}

// Replaces a value only when it is an object with no members. An object with members, an array or
// a missing key stays as it is, and no key is added.
void empty_objects_to_arrays(Json& node, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (Json* value = member(node, key); value && value->is_object() && value->empty())
            *value = Json::array();
}

// Gives nullptr for an unknown plugin. The handlers below accept that and change no entry, so an
// event for a plugin that is not in the table still passes through.
PluginEntry* entry_find(PluginEntries& entries, const std::string& plugin_id) {
    auto found = entries.find(plugin_id);
    return found == entries.end() ? nullptr : &found->second;
}

// Normalises the patches inside the event first, even when there is no entry to update, because
// plugin_event_apply hands on this same event afterwards. The stored tree and the delivered event
// therefore carry the same values.
void patch_event_apply(PluginEntry* entry, Json& event) {
    std::vector<Json> patches;
    if (Json* given = member(event, "patches")) {
        if (given->is_array()) {
            for (Json& patch : *given)
                ui_patch_normalise(patch);
            patches.assign(given->begin(), given->end());
        } else {
            // A `patches` that is not an array is taken as one single patch.
            ui_patch_normalise(*given);
            patches.push_back(*given);
        }
    }
    if (!entry)
        return;
    Json* target = nullptr;
    // An event that names a tile can change only that tile's tree. If the tile has no stored tree,
    // nothing is patched, and the mounted tree is not used in its place.
    if (const auto tile = text_member(event, "tile")) {
        if (auto found = entry->tile_trees.find(*tile); found != entry->tile_trees.end())
            target = &found->second;
    } else if (entry->mount && entry->mount->tree) {
        target = &*entry->mount->tree;
    }
    if (!target)
        return;
    for (const Json& patch : patches) {
        const auto id = text_member(patch, "id");
        if (!id)
            continue;
        // Patches apply in order, each with a fresh search, so when two name the same node the
        // later one wins for the fields both set.
        Json* node = ui_node_find(*target, *id);
        if (!node)
            continue;
        for (std::string_view field : PATCHABLE)
            if (const Json* value = member(patch, field))
                (*node)[std::string(field)] = *value;
    }
}

// Replaces a whole tree, normalised in the event first so that the stored copy and the delivered
// one agree. It marks the plugin as loaded even when the event had no tree, and leaves an earlier
// error in place.
void render_event_apply(PluginEntry* entry, Json& event) {
    std::optional<Json> tree;
    if (Json* given = member(event, "tree")) {
        ui_tree_normalise(*given);
        tree = *given;
    }
    if (!entry)
        return;
    if (const auto tile = text_member(event, "tile")) {
        // A tile event without a tree keeps the tile's old tree. The mounted tree below is
        // different: there a missing tree clears the stored one.
        if (tree)
            entry->tile_trees[*tile] = std::move(*tree);
    } else if (entry->mount) {
        entry->mount->tree = std::move(tree);
    }
    entry->loaded = true;
}

void failed_event_apply(PluginEntry* entry, const Json& event) {
    if (!entry)
        return;
    // Clearing `loaded` also makes plugin_timer_continues answer false for this plugin until a
    // later render sets it again.
    entry->loaded = false;
    // When the event's error is missing or not text, this removes any earlier error, and the
    // mount's copy follows it.
    entry->error = text_member(event, "error");
    if (entry->mount)
        entry->mount->failed = entry->error;
}

std::vector<PluginTimerStart> timers_read(const std::string& plugin_id, const Json& event) {
    std::vector<PluginTimerStart> timers;
    const Json* periods = member(event, "periods");
    if (!periods || !periods->is_array())
        return timers;
    const auto numbers = timer_periods_read(*periods);
    for (std::size_t at = 0; at < numbers.size(); ++at)
        if (numbers[at] > 0)
            timers.push_back({plugin_id, std::clamp(numbers[at], k_timer_shortest, k_timer_longest), at + 1});
    return timers;
}

void mounted_event_apply(PluginEntry* entry, const Json& event) {
    if (!entry)
        return;
    std::optional<double> order;
    if (const Json* given = member(event, "order"); given && given->is_number())
        order = given->get<double>();
    // The mount is replaced whole, so the tree and failure of an earlier mount do not carry over.
    // Tile trees sit outside it and are cleared separately.
    entry->mount = PluginMount{
        .slot = text_member(event, "slot").value_or(std::string(k_default_slot)), .order = order, .failed = {}, .tree = {}};
    entry->tile_trees.clear();
    // The old error goes only when the entry has a manifest; without one it stays on the entry.
    if (plugin_manifest_of(*entry))
        entry->error.reset();
}

void unmounted_event_apply(PluginEntry* entry) {
    if (!entry)
        return;
    // Only what was on show is dropped. `loaded` and the error keep their values.
    entry->mount.reset();
    entry->tile_trees.clear();
}

// Showing something on the user's desktop is a permission the manifest states and the user read
// before adding the plugin; the event alone does not grant it.
bool notify_allowed(const PluginEntry* entry) {
    // An unknown plugin, an entry without a manifest and a manifest without permissions all end in
    // false.
    const PluginManifest* manifest = entry ? plugin_manifest_of(*entry) : nullptr;
    const Json* permissions = manifest ? member(*manifest, "permissions") : nullptr;
    return permissions && permission_flag(*permissions, "notifications");
}

}  // namespace

void ui_tree_normalise(Json& tree) {
    // Walks with its own stack instead of recursion, so a deeply nested tree from a plugin cannot
    // exhaust the call stack. The stored pointers stay good because handling a node changes only
    // that node's own members, never the array that holds it.
    std::vector<Json*> pending{&tree};
    while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        if (!node->is_object())
            continue;
        // Must come before children are read, so that an empty object there has already become an
        // array.
        empty_objects_to_arrays(*node, {"children", "options", "draw"});
        if (Json* children = member(*node, "children"); children && children->is_array())
            for (Json& child : *children)
                pending.push_back(&child);
    }
}

// Unlike the tree version, this leaves `children` alone and does not go into nested nodes.
void ui_patch_normalise(Json& patch) { empty_objects_to_arrays(patch, {"options", "draw"}); }

// Searches depth first in the order the nodes are written, so with duplicate ids the first one is
// found. The pointer leads into `tree` and is good only until that part of the tree is replaced.
Json* ui_node_find(Json& tree, std::string_view id) {
    std::vector<Json*> pending{&tree};
    while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        if (!node->is_object())
            continue;
        if (const Json* own = member(*node, "id"); own && own->is_string() && own->get_ref<const std::string&>() == id)
            return node;
        // Children are pushed last to first because the stack hands back the newest. With children
        // a and b, b is pushed before a, so a and everything below it is searched before b.
        if (Json* children = member(*node, "children"); children && children->is_array())
            for (auto child = children->rbegin(); child != children->rend(); ++child)
                pending.push_back(&*child);
    }
    return nullptr;
}

// Drops elements that are not numbers and closes the gaps, so positions in the result can differ
// from those in the array.
std::vector<double> timer_periods_read(const Json& array) {
    std::vector<double> numbers;
    if (!array.is_array())
        return numbers;
    for (const Json& element : array)
        if (element.is_number())
            numbers.push_back(element.get<double>());
    return numbers;
}

SupervisorEventType supervisor_event_type(const Json& event) {
    static constexpr std::pair<std::string_view, SupervisorEventType> names[] = {
        {"log", SupervisorEventType::Log},           {"tool", SupervisorEventType::Tool},
        {"patch", SupervisorEventType::Patch},       {"render", SupervisorEventType::Render},
        {"failed", SupervisorEventType::Failed},     {"timers", SupervisorEventType::Timers},
        {"request", SupervisorEventType::Request},   {"mounted", SupervisorEventType::Mounted},
        {"unmounted", SupervisorEventType::Unmounted}, {"notify", SupervisorEventType::Notify},
        {"supervisor", SupervisorEventType::Supervisor},
    };
    const auto type = text_member(event, "type");
    if (!type)
        return SupervisorEventType::Other;
    for (const auto& [name, value] : names)
        if (name == *type)
            return value;
    // A name outside the table is not an error: plugin_event_apply delivers such an event without
    // touching any entry.
    return SupervisorEventType::Other;
}

std::string supervisor_event_plugin(const Json& event) { return text_member(event, "pluginId").value_or(""); }

Json plugin_unmounted_event(std::string_view plugin_id) {
    Json event = Json::object();
    event["type"] = "unmounted";
    event["pluginId"] = plugin_id;
    return event;
}

ToolAnswer tool_answer_read(const Json& event) {
    ToolAnswer read;
    // A negative, fractional or text id is not taken, and `call_id` then keeps its default.
    if (const Json* call_id = member(event, "callId"); call_id && call_id->is_number_unsigned())
        read.call_id = call_id->get<std::uint64_t>();
    const Json* ok = member(event, "ok");
    if (ok && ok->is_boolean() && ok->get<bool>()) {
        // Success without a value is still a success, with null as the answer. Failure needs a
        // text in the same member, or the stock sentence is used.
        read.answer = copy_or_null(event, "value");
    } else {
        read.answer = fail(text_member(event, "value").value_or("the tool failed and said nothing about why"));
    }
    return read;
}

Json plugin_permissions(const PluginEntries& entries, std::string_view plugin_id) {
    auto found = entries.find(std::string(plugin_id));
    // An unknown plugin gets an object with no members, so every kind that needs a permission is
    // refused for it.
    return found == entries.end() ? Json::object() : plugin_permissions_copy(found->second);
}

bool plugin_timer_continues(bool alive, const PluginEntries& entries, std::string_view plugin_id) {
    if (!alive)
        return false;
    auto found = entries.find(std::string(plugin_id));
    return found != entries.end() && found->second.enabled && found->second.loaded;
}

// Applies one event to the entries and returns what is left for the caller to do. The event is
// taken by value because the patch and render steps rewrite it before it is moved into `deliver`.
// Tool answers, requests and refused notifications return early with `deliver` unset; every other
// type reaches the end and is passed on.
EventEffects plugin_event_apply(PluginEntries& entries, Json event) {
    EventEffects effects;
    // Copied out as a string of its own, so it does not depend on the event, which is later moved
    // from.
    const std::string plugin_id = supervisor_event_plugin(event);
    switch (supervisor_event_type(event)) {
        case SupervisorEventType::Log:
            effects.log = PluginLogLine{LogLevel::Info,
                                        fmt::format("[{}] {}", plugin_id, text_member(event, "message").value_or(""))};
            break;
        case SupervisorEventType::Tool:
            effects.tool = tool_answer_read(event);
            return effects;
        case SupervisorEventType::Patch:
            patch_event_apply(entry_find(entries, plugin_id), event);
            break;
        case SupervisorEventType::Render:
            render_event_apply(entry_find(entries, plugin_id), event);
            break;
        case SupervisorEventType::Failed:
            failed_event_apply(entry_find(entries, plugin_id), event);
            break;
        case SupervisorEventType::Timers:
            effects.timers = timers_read(plugin_id, event);
            break;
        case SupervisorEventType::Request:
            // The request carries its own copy of the permissions as they stand now, so a later
            // change to the entries does not alter what this call is judged by.
            effects.request = CapabilityRequest{plugin_id, text_member(event, "kind").value_or(""),
                                                copy_or_null(event, "payload"), copy_or_null(event, "reqId"),
                                                plugin_permissions(entries, plugin_id)};
            return effects;
        case SupervisorEventType::Mounted:
            mounted_event_apply(entry_find(entries, plugin_id), event);
            break;
        case SupervisorEventType::Unmounted:
            unmounted_event_apply(entry_find(entries, plugin_id));
            break;
        case SupervisorEventType::Notify:
            // A refusal replaces the delivery with a warning line, so the notification goes no
            // further.
            if (!notify_allowed(entry_find(entries, plugin_id))) {
                effects.log = PluginLogLine{
                    LogLevel::Warn,
                    fmt::format("[{}] notifications: this plugin's manifest does not ask for it", plugin_id)};
                return effects;
            }
            break;
        case SupervisorEventType::Supervisor:
        case SupervisorEventType::Other:
            break;
    }
    effects.deliver = std::move(event);
    return effects;
}

}  // namespace corvanta::core

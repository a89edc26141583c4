// Composition of the customization state from the pack list and the user's choices.
#include "core/customize/compose.hpp"

#include <optional>
#include <string>

#include "core/customize/keymap.hpp"
#include "core/settings/keymap.hpp"

namespace corvanta::core {

namespace {

// Folds packs and preferences into a single JSON state. One pass over the packs builds a row for
// each and, from the enabled ones, gathers actions and key layers; those layers, with the user's
// keys on top, then go to keymap_build along with the gathered action ids, so a binding to a
// disabled pack's action drops out. Theme choice is separate from enabling, and optional values
// are read through member, which gives null for an absent name or a non-object.
const Json* member(const Json& object, const char* name) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

Json member_or_null(const Json& object, const char* name) {
    const Json* value = member(object, name);
    return value ? *value : Json(nullptr);
}

// A pack without a manifest is still listed, under its id as name, with each flag false; the row
// has no version, description, author or layout member, so a reader must allow for their absence.
Json broken_row(const CustomizePack& pack) {
    Json row = Json::object();
    row["id"] = pack.id;
    row["name"] = pack.id;
    row["installed"] = pack.installed;
    row["dir"] = pack.dir;
    row["error"] = pack.error.value_or("");
    row["enabled"] = false;
    row["themed"] = false;
    row["has"] = Json{{"theme", false}, {"actions", false}, {"keys", false}, {"layout", false}};
    row["actions"] = Json::array();
    return row;
}

// The pack's actions as the pages see them: ids in the long form, then the pack they came from.
Json action_entries(const CustomizePack& pack) {
    Json entries = Json::array();
    const Json* actions = member(*pack.manifest, "actions");
    if (!actions || !actions->is_array())
        return entries;
    for (const auto& action : *actions) {
        Json entry = action;
        // Pack "git" with action "deploy" gives "git:deploy". Reading a const object with [] needs
        // the member to exist, here as for the manifest's name and version below;
        // customize_manifest_parse refuses manifests that lack them.
        entry["id"] = pack.id + ":" + action["id"].get<std::string>();
        entry["pack"] = pack.id;
        entry["packName"] = (*pack.manifest)["name"];
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A pack's own `keys` with its short action commands ("action:deploy") made long.
Json pack_layer(const CustomizePack& pack, const Json& keys) {
    Json layer = Json::object();
    for (const auto& [name, value] : keys.items()) {
        std::string_view command = name;
        // In pack "git", "action:deploy" becomes "action:git:deploy"; keymap_build later cuts the
        // same seven characters to compare "git:deploy" with the known ids.
        if (command.starts_with("action:"))
            layer["action:" + pack.id + ":" + std::string(command.substr(7))] = value;
        else
            layer[name] = value;
    }
    return layer;
}

void copy_members(Json& into, const Json* from) {
    if (!from || !from->is_object())
        return;
    for (const auto& [name, value] : from->items())
        into[name] = value;
}

}  // namespace

Json customize_compose(const std::vector<CustomizePack>& packs, const Json& preferences, std::string_view user_root) {
    std::optional<std::string> chosen;
    if (const Json* theme = member(preferences, "theme"); theme && theme->is_string() && !theme->empty())
        chosen = theme->get<std::string>();
    const Json* enabled_choices = member(preferences, "enabled");
    const Json* user_keys = member(preferences, "keys");

    Json theme = Json::object();
    Json terminal = Json::object();
    Json actions = Json::array();
    Json rows = Json::array();
    std::vector<Json> pack_layers;

    for (const auto& pack : packs) {
        if (!pack.manifest) {
            rows.push_back(broken_row(pack));
            continue;
        }
        const Json& manifest = *pack.manifest;
        const Json* choice = enabled_choices ? member(*enabled_choices, pack.id.c_str()) : nullptr;
        // A pack counts as enabled unless the user's choice is the boolean false; an absent choice
        // or another kind of value means true.
        const bool enabled = choice && choice->is_boolean() ? choice->get<bool>() : true;
        const bool themed = chosen == pack.id;
        // A disabled pack can still supply the theme, since only the chosen id is compared.
        if (themed) {
            copy_members(theme, member(manifest, "theme"));
            copy_members(terminal, member(manifest, "terminal"));
        }
        Json entries = action_entries(pack);
        const Json* keys = member(manifest, "keys");
        if (enabled) {
            for (const auto& entry : entries)
                actions.push_back(entry);
            if (keys && keys->is_object())
                pack_layers.push_back(pack_layer(pack, *keys));
        }

        Json row = Json::object();
        row["id"] = pack.id;
        row["name"] = manifest["name"];
        row["version"] = manifest["version"];
        row["description"] = member_or_null(manifest, "description");
        row["author"] = member_or_null(manifest, "author");
        row["installed"] = pack.installed;
        row["dir"] = pack.dir;
        row["error"] = nullptr;
        row["enabled"] = enabled;
        row["themed"] = themed;
        row["has"] = Json{{"theme", member(manifest, "theme") || member(manifest, "terminal")},
                          {"actions", !entries.empty()},
                          {"keys", keys != nullptr},
                          {"layout", member(manifest, "layout") != nullptr}};
        // Moved out last, because the actions flag and the enabled pack's copies above read the
        // same entries.
        row["actions"] = std::move(entries);
        row["layout"] = member_or_null(manifest, "layout");
        rows.push_back(std::move(row));
    }

    std::vector<const Json*> layers;
    // Addresses are taken only once pack_layers is complete, since growing the vector could move
    // its elements and leave the pointers dangling.
    for (const auto& layer : pack_layers)
        layers.push_back(&layer);
    // Placed last so the user's binding wins over a pack's; it may be null, which keymap_build
    // skips.
    layers.push_back(user_keys);
    std::vector<std::string> known;
    for (const auto& entry : actions)
        known.push_back(entry["id"].get<std::string>());
    Keymap keymap = keymap_build(layers, known);

    Json commands = Json::array();
    for (const auto& command : keymap_commands())
        commands.push_back(Json{{"id", command.id}, {"default", command.default_chord}, {"label", command.label}});

    Json state = Json::object();
    state["dir"] = std::string(user_root);
    state["packs"] = std::move(rows);
    // The chosen id is reported even when no pack matches it; theme and terminal are then empty
    // objects.
    state["themeId"] = chosen ? Json(*chosen) : Json(nullptr);
    state["theme"] = std::move(theme);
    state["terminal"] = std::move(terminal);
    state["actions"] = std::move(actions);
    state["keys"] = std::move(keymap.keys);
    state["userKeys"] = user_keys ? *user_keys : Json::object();
    state["conflicts"] = std::move(keymap.conflicts);
    state["commands"] = std::move(commands);
    state["places"] = Json{"sidebar", "tile", "palette"};
    state["panels"] = Json{"sidebar", "topbar", "pluginBar", "activityChip"};
    return state;
}

}  // namespace corvanta::core

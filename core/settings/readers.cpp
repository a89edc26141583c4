// Forgetting a project keeps every element it does not touch, in its place; readers of odd values default.
#include "core/settings/readers.hpp"

#include <array>
#include <limits>

#include "core/projects/paths.hpp"

namespace corvanta::core {

namespace {

// The settings' root and recentRoots, which settings_move_patch does rewrite, are not touched when
// a project is forgotten.
constexpr std::array<const char*, 5> forget_list_keys = {"pinned", "hidden", "recents", "openProjects",
                                                         "createdProjects"};
constexpr std::array<const char*, 3> path_map_keys = {"projectStartup", "studioLinks", "studioDisplays"};

// The same path or one inside it.
bool matches(std::string_view text, std::string_view path) {
    // The arguments swap places: path_inside takes the outer folder first.
    return path_eq(text, path) || path_inside(path, text);
}

// A value that is not text never matches, so odd elements survive the filters below.
bool forgets(const Json& value, std::string_view path) {
    return value.is_string() && matches(value.get_ref<const std::string&>(), path);
}

// Null means the member is missing; a member holding JSON null still gives a pointer. The pointer
// leads into `object` and is good only while that is left unchanged.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// One matching path out of the three is enough to drop the whole tile, even if the others lie
// elsewhere.
bool tile_forgets(const Json& tile, std::string_view path) {
    if (!tile.is_object())
        return false;
    for (const char* key : {"path", "doc", "worktree"}) {
        const Json* value = member(tile, key);
        if (value && forgets(*value, path))
            return true;
    }
    return false;
}

// The workspace without the forgotten project, or nothing when nothing in it changes.
std::optional<Json> workspace_without(const Json& workspace, std::string_view path) {
    // Works on a copy. A forgotten lastProject is set to null rather than erased, while forgotten
    // tiles are taken out of the array.
    Json changed = workspace;
    bool change = false;
    const auto last = changed.find("lastProject");
    if (last != changed.end() && forgets(*last, path)) {
        *last = nullptr;
        change = true;
    }
    const auto terminals = changed.find("terminals");
    if (terminals != changed.end() && terminals->is_array()) {
        Json kept = Json::array();
        for (const Json& tile : *terminals)
            if (!tile_forgets(tile, path))
                kept.push_back(tile);
        // The filter can only remove, so a smaller size is a full test for change. The same test
        // decides for the lists and maps in settings_forget_project.
        if (kept.size() < terminals->size()) {
            *terminals = std::move(kept);
            change = true;
        }
    }
    if (!change)
        return std::nullopt;
    return changed;
}

// Strict on type: 1 or the text "true" reads as false, and so does a missing key.
bool flag_true(const Json& settings, const char* key) {
    if (!settings.is_object())
        return false;
    const Json* value = member(settings, key);
    return value && value->is_boolean() && value->get<bool>();
}

double number_or_zero(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value && value->is_number() ? value->get<double>() : 0.0;
}

}  // namespace

Json settings_forget_project(const Json& settings, std::string_view path) {
    Json patch = Json::object();
    if (path.empty() || !settings.is_object())
        return patch;

    // Each changed key gets its full new value. Forgetting /p turns ["/p", "/p/sub", "/q"] into
    // ["/q"]; a list without a match stays out of the patch.
    for (const char* key : forget_list_keys) {
        const Json* list = member(settings, key);
        if (!list || !list->is_array())
            continue;
        Json kept = Json::array();
        for (const Json& element : *list)
            if (!forgets(element, path))
                kept.push_back(element);
        if (kept.size() < list->size())
            patch[key] = std::move(kept);
    }

    for (const char* key : path_map_keys) {
        const Json* map = member(settings, key);
        if (!map || !map->is_object())
            continue;
        Json kept = Json::object();
        // Only the name, which is the path, decides; the value is not looked at.
        for (const auto& [name, value] : map->items())
            if (!matches(name, path))
                kept[name] = value;
        if (kept.size() < map->size())
            patch[key] = std::move(kept);
    }

    const Json* workspaces = member(settings, "workspaces");
    if (workspaces && workspaces->is_array() && !workspaces->empty()) {
        Json rebuilt = Json::array();
        bool change = false;
        // A workspace itself is never removed, even when its last tile goes. Elements that are not
        // objects are copied over in their place.
        for (const Json& workspace : *workspaces) {
            std::optional<Json> changed;
            if (workspace.is_object())
                changed = workspace_without(workspace, path);
            if (changed) {
                rebuilt.push_back(std::move(*changed));
                change = true;
            } else {
                rebuilt.push_back(workspace);
            }
        }
        if (change)
            patch["workspaces"] = std::move(rebuilt);
    }
    return patch;
}

bool plugin_bar_hidden(const Json& settings) { return flag_true(settings, "pluginBarHidden"); }

bool activity_chip_hidden(const Json& settings) { return flag_true(settings, "activityChipHidden"); }

std::optional<DisplayPos> display_pos_parse(const Json* value) {
    if (!value || !value->is_object())
        return std::nullopt;
    DisplayPos position;
    // The largest id that fits the signed field, 9223372036854775807. One more is still a valid
    // unsigned number in the JSON, but leaves the id at 0 instead of wrapping to a negative one.
    constexpr auto id_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (const Json* id = member(*value, "id")) {
        // The reader keeps every non-negative integer as unsigned, so the top half arrives here too.
        if (id->is_number_unsigned()) {
            if (id->get<std::uint64_t>() <= id_max)
                position.id = static_cast<std::int64_t>(id->get<std::uint64_t>());
        } else if (id->is_number_integer()) {
            // Negative ids arrive here, as do signed values that were set in code rather than
            // parsed.
            position.id = id->get<std::int64_t>();
        }
    }
    // Each coordinate defaults on its own, so an object holding just an id still gives a position,
    // at 0, 0.
    position.x = number_or_zero(*value, "x");
    position.y = number_or_zero(*value, "y");
    return position;
}

}  // namespace corvanta::core

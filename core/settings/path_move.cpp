// Every rewrite keeps the rest of the stored text as it was written, and leaves values of other
// types where they stand.
#include "core/settings/path_move.hpp"

#include <array>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/projects/paths.hpp"

namespace corvanta::core {

namespace {

constexpr std::array<const char*, 6> path_list_keys = {"pinned",      "hidden",       "recents",
                                                       "recentRoots", "openProjects", "createdProjects"};
// In these maps the path is the member's name; the values are carried over unread.
constexpr std::array<const char*, 3> path_map_keys = {"projectStartup", "studioLinks", "studioDisplays"};

// Holds views only, so the texts behind `from` and `to` must outlive it; settings_move_patch
// builds and uses it within one call.
struct Rebase {
    std::string_view from, to;

    // True when the text value changed.
    bool apply(Json& value) const {
        if (!value.is_string())
            return false;
        auto moved = path_rebase(value.get_ref<const std::string&>(), from, to);
        // A rewrite that gives the same text counts as no change, which keeps untouched keys out
        // of the patch.
        if (!moved || *moved == value.get_ref<const std::string&>())
            return false;
        value = std::move(*moved);
        return true;
    }

    bool apply_member(Json& object, const char* key) const {
        auto found = object.find(key);
        return found != object.end() && apply(*found);
    }
};

// Paths are compared by path_key, not by their spelling, and the first of equals stays. Elements
// that are not text pass through, repeated or not. Moving /a to /b turns ["/a", "/b"] into ["/b",
// "/b"], which ends here as ["/b"].
Json unique_paths(const Json& list) {
    Json kept = Json::array();
    std::unordered_set<std::string> seen;
    for (const Json& element : list)
        if (!element.is_string() || seen.insert(path_key(element.get_ref<const std::string&>())).second)
            kept.push_back(element);
    return kept;
}

// Edits a copy and returns nothing when no path in it moved, so the caller can tell a changed
// workspace from one to carry over.
std::optional<Json> workspace_moved(const Json& workspace, const Rebase& rebase) {
    Json copy = workspace;
    bool change = rebase.apply_member(copy, "root");
    // The call stands left of || here and in the loops below; on the right it would be skipped
    // once `change` is true, and later paths would keep the old folder.
    change = rebase.apply_member(copy, "lastProject") || change;
    auto terminals = copy.find("terminals");
    if (terminals != copy.end() && terminals->is_array())
        for (Json& tile : *terminals)
            if (tile.is_object())
                for (const char* key : {"path", "doc", "worktree"})
                    change = rebase.apply_member(tile, key) || change;
    if (!change)
        return std::nullopt;
    return copy;
}

}  // namespace

Json settings_move_patch(const Json& settings, std::string_view from, std::string_view to) {
    Json patch = Json::object();
    if (from.empty() || to.empty() || !settings.is_object())
        return patch;
    const Rebase rebase{from, to};

    if (auto root = settings.find("root"); root != settings.end()) {
        // The rewrite happens in place, so it needs a copy of the const settings.
        Json value = *root;
        if (rebase.apply(value))
            patch["root"] = std::move(value);
    }

    for (const char* key : path_list_keys) {
        auto list = settings.find(key);
        if (list == settings.end() || !list->is_array())
            continue;
        Json rewritten = *list;
        bool change = false;
        for (Json& element : rewritten)
            change = rebase.apply(element) || change;
        // Duplicates are dropped only from a list in which some path moved; another list keeps the
        // repeats it already had.
        if (change)
            patch[key] = unique_paths(rewritten);
    }

    for (const char* key : path_map_keys) {
        auto map = settings.find(key);
        if (map == settings.end() || !map->is_object())
            continue;
        // A member's name cannot be edited in place, so the map is built anew. When a renamed
        // entry meets an existing one, the one visited later overwrites the other.
        Json rewritten = Json::object();
        bool change = false;
        for (const auto& [name, value] : map->items()) {
            auto moved = path_rebase(name, from, to);
            const bool renamed = moved && *moved != name;
            change = change || renamed;
            rewritten[renamed ? *moved : name] = value;
        }
        if (change)
            patch[key] = std::move(rewritten);
    }

    auto workspaces = settings.find("workspaces");
    if (workspaces != settings.end() && workspaces->is_array() && !workspaces->empty()) {
        // The patch carries the whole array, not just the changed workspaces, so each one is
        // pushed in its old position, including elements that are not objects.
        Json rebuilt = Json::array();
        bool change = false;
        for (const Json& workspace : *workspaces) {
            std::optional<Json> moved;
            if (workspace.is_object())
                moved = workspace_moved(workspace, rebase);
            change = change || moved.has_value();
            rebuilt.push_back(moved ? std::move(*moved) : workspace);
        }
        if (change)
            patch["workspaces"] = std::move(rebuilt);
    }
    return patch;
}

}  // namespace corvanta::core

// Each folder is listed once: the listing answers the marker, kind and Rojo questions and gives
// the sub-folders, so a scan costs two levels of directory reads and nothing more.
#include "host/projects/discovery.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/projects/discovery.hpp"
#include "core/projects/paths.hpp"
#include "platform/files/found_file.hpp"

namespace corvanta::host {

namespace {

namespace fs = std::filesystem;
using core::Json;

// One read of a folder, kept so that later questions need no second one. `names` and `present`
// hold the same entries: the first keeps the order of the read, the second answers lookups by
// name. `subfolders` is a subset of both.
struct Listing {
    std::vector<std::string> names;       // every entry, any type
    std::vector<std::string> subfolders;  // listable ones: real folders, not links, not skipped
    std::unordered_set<std::string> present;

    bool has(std::string_view name) const { return present.contains(std::string(name)); }
};

// An unreadable folder lists as empty; entries that fail to read or whose names are not UTF-8 are left out.
Listing folder_list(const std::string& folder) {
    Listing listing;
    std::error_code error;
    // With an error here the loop body never runs. An error while advancing ends the loop too, and
    // the entries read up to then are kept.
    fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!core::utf8_valid(name))
            continue;
        std::error_code type_error;
        // symlink_status looks at the entry itself, so a link to a folder has the type of a link.
        // It still counts as a name, and can thus be a marker, but the scan does not enter it and
        // cannot be led out of the root or round in a circle.
        const fs::file_status status = it->symlink_status(type_error);
        if (!type_error && status.type() == fs::file_type::directory && !core::scan_skipped(name))
            listing.subfolders.push_back(name);
        listing.present.insert(name);
        // The move comes last because the two containers above copy from `name`.
        listing.names.push_back(std::move(name));
    }
    return listing;
}

// A folder is a project by a marker in its listing or by being in `created`. That set has to hold
// keys in the form path_key gives, or the lookup misses.
bool project_is(const std::string& folder, const Listing& listing, const std::set<std::string>& created) {
    for (std::string_view marker : core::project_markers())
        if (listing.has(marker))
            return true;
    return !created.empty() && created.contains(core::path_key(folder));
}

// Builds one project's row from a listing already made; only a Rojo project file is opened.
// `rojoProject` and `placeName` exist just on roblox rows, and are empty strings when no file was
// chosen or it could not be read.
Json project_kind_detect(const std::string& folder, const std::string& name, const Listing& listing,
                         RojoPortSet& ports) {
    const core::EntryPresent present = [&listing](std::string_view entry) { return listing.has(entry); };
    const std::string kind = core::project_kind_of(present);
    Json row = Json::object();
    row["name"] = name;
    row["path"] = folder;
    row["hasGit"] = listing.has(".git");
    row["hasPkg"] = listing.has("package.json");
    row["type"] = kind;
    if (kind == "roblox") {
        const auto file = core::rojo_project_file(present, listing.names);
        row["rojoProject"] = file.value_or("");
        std::string place;
        if (file) {
            // The file itself is never followed through a link; a FIFO or device in its place, or
            // a file over the cap, reads as unreadable.
            const fs::path path(core::path_join(folder, *file));
            if (auto text = platform::read_found_file(path, platform::k_manifest_cap)) {
                core::RojoFacts facts = core::rojo_facts(*text);
                if (facts.port) {
                    // The lock covers the insert alone, not the file read before it. Two projects
                    // with the same port leave one entry in the set.
                    std::lock_guard lock(ports.lock);
                    ports.ports.insert(*facts.port);
                }
                place = std::move(facts.place_name);
            }
        }
        row["placeName"] = place;
    }
    return row;
}

// Works out each sort key once instead of at every comparison. The sort is stable, so rows with
// equal keys stay in the order the directory gave them.
void rows_sort(std::vector<Json>& rows) {
    std::vector<std::pair<std::string, Json>> keyed;
    keyed.reserve(rows.size());
    for (Json& row : rows)
        keyed.emplace_back(core::discovery_sort_key(row["name"].get_ref<const std::string&>()), std::move(row));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rows.clear();
    for (auto& [key, row] : keyed)
        rows.push_back(std::move(row));
}

Json group_make(std::string name, const std::string& path, std::vector<Json> rows, bool is_root) {
    Json group = Json::object();
    group["name"] = std::move(name);
    group["path"] = path;
    group["projects"] = Json(std::move(rows));
    group["isRoot"] = is_root;
    return group;
}

// Falls back to the whole path when no last name can be taken from it, so a group or row for the
// root is not left without a name.
std::string root_name(const std::string& root) {
    std::string name = core::path_name_text(root);
    return name.empty() ? root : name;
}

Json not_ok(const std::string& root) {
    return Json{{"root", root}, {"ok", false}, {"groups", Json::array()}};
}

}  // namespace

// Sorts the folders below the root into groups. With markers in /w/a and /w/b/c, `a` goes into the
// root group and `c` into a group named `b`, giving a total of 2. If /w has a marker as well, a
// group for the root itself comes first and the total is 3.
Json projects_discover(const std::string& root, const std::set<std::string>& created, RojoPortSet& ports) {
    std::error_code error;
    // A file is no workspace root: listing it as its own project would open terminals in a file.
    if (root.empty() || !fs::is_directory(fs::path(root), error))
        return not_ok(root);

    const Listing top = folder_list(root);
    std::vector<Json> root_rows;
    std::vector<std::pair<std::string, Json>> folder_groups;
    for (const std::string& name : top.subfolders) {
        const std::string folder = core::path_join(root, name);
        const Listing listing = folder_list(folder);
        if (project_is(folder, listing, created)) {
            root_rows.push_back(project_kind_detect(folder, name, listing, ports));
            // A project is not searched for further projects inside it; only folders that are none
            // themselves are looked into one level deeper.
            continue;
        }
        std::vector<Json> rows;
        for (const std::string& inner_name : listing.subfolders) {
            const std::string inner = core::path_join(folder, inner_name);
            const Listing inner_listing = folder_list(inner);
            if (project_is(inner, inner_listing, created))
                rows.push_back(project_kind_detect(inner, inner_name, inner_listing, ports));
        }
        // A folder without projects gives no group, which is what lets the `groups.empty()` check
        // below mean that nothing was found.
        if (rows.empty())
            continue;
        rows_sort(rows);
        // The key is kept beside the group for the sort after the loop and dropped when the groups
        // are moved into the array.
        folder_groups.emplace_back(core::discovery_sort_key(name), group_make(name, folder, std::move(rows), false));
    }
    std::stable_sort(folder_groups.begin(), folder_groups.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    Json groups = Json::array();
    if (!root_rows.empty()) {
        rows_sort(root_rows);
        groups.push_back(group_make("(" + root_name(root) + ")", root, std::move(root_rows), true));
    }
    for (auto& [key, group] : folder_groups)
        groups.push_back(std::move(group));

    // When nothing was found the root is listed even without a marker, so an `ok` answer has at
    // least one group. The listing in `top` is used again here, with no second read of the root.
    if (project_is(root, top, created) || groups.empty()) {
        Json row = project_kind_detect(root, root_name(root), top, ports);
        row["isRoot"] = true;
        Json self = group_make("Root folder", root, {std::move(row)}, true);
        self["isSelf"] = true;
        // Inserted at the front after the other groups are in place, so the root's own group
        // precedes the sorted ones.
        groups.insert(groups.begin(), std::move(self));
    }

    // Counted over the finished groups, so the root's own row is included.
    std::size_t total = 0;
    for (const Json& group : groups)
        total += group["projects"].size();
    return Json{{"root", root}, {"ok", true}, {"groups", std::move(groups)}, {"total", total}};
}

}  // namespace corvanta::host

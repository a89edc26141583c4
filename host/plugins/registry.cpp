// Plugin folders in the installed and shipped roots are found with lstat, so a link placed there
// never counts as a plugin, wherever it points; a linked root is the user's own pick and is
// followed. The disk is read before any lock is taken.
#include "host/plugins/registry.hpp"

#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/plugins/events.hpp"
#include "host/log/log.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folder_list.hpp"
#include "platform/files/found_file.hpp"

namespace corvanta::host {

namespace {

// The size a plugin's every file is held to when it is added; a larger manifest could not have
// come through an install, and is not taken into memory.
constexpr std::size_t k_plugin_json_cap = 512 * 1024;

// A folder that claimed its id during a scan. `manifest` keeps the error when the read failed, so
// a broken plugin still becomes an entry.
struct Candidate {
    std::string id;
    std::filesystem::path folder;
    core::PluginOrigin origin;
    core::Result<core::PluginManifest> manifest;
};

// The folder's own name, trailing separators and "." ignored; empty for a root or "..".
std::string last_component(const std::filesystem::path& folder) {
    std::string last;
    // relative_path() leaves out the root, so "/" gives no parts and an empty name.
    // "/work/demo/./" ends in "." and an empty part, both skipped, which leaves "demo".
    for (const auto& part : folder.relative_path()) {
        const std::string text = part.string();
        if (!text.empty() && text != ".")
            last = text;
    }
    return last == ".." ? std::string() : core::utf8_lossy(last);
}

// Each linked root is itself one plugin folder, unlike the roots of root_pass, whose subfolders
// are the plugins. `seen` is shared by all passes, and the first folder to claim an id keeps it.
void linked_pass(const std::vector<std::filesystem::path>& roots, std::set<std::string>& seen,
                 std::vector<Candidate>& candidates) {
    for (const auto& root : roots) {
        if (!platform::folder_exists(root))
            continue;
        auto manifest = plugin_manifest_read(root, std::nullopt);
        // A linked folder may have any name, so the id comes from the manifest; the folder's name
        // stands in when the manifest cannot be used.
        std::string id = manifest ? manifest->at("id").get<std::string>() : last_component(root);
        if (!seen.insert(id).second)
            continue;
        candidates.push_back({std::move(id), root, core::PluginOrigin::Linked, std::move(manifest)});
    }
}

void root_pass(const std::filesystem::path& root, core::PluginOrigin origin, std::set<std::string>& seen,
               std::vector<Candidate>& candidates) {
    auto entries = platform::folder_list(root);
    // A root that cannot be listed adds no candidates, and the scan goes on with the others.
    if (!entries)
        return;
    for (const auto& entry : *entries) {
        if (entry.kind != platform::EntryKind::Folder)
            continue;
        std::string id = core::utf8_lossy(entry.name);
        // The id is claimed before the manifest is read, so a linked "demo" hides an installed
        // "demo" even when the linked one is broken.
        if (!seen.insert(id).second)
            continue;
        // The path is built from the raw name, not from `id`, which utf8_lossy may have changed
        // and which might then name no folder on disk.
        const auto folder = root / entry.name;
        auto manifest = plugin_manifest_read(folder, std::string_view(id));
        candidates.push_back({std::move(id), folder, origin, std::move(manifest)});
    }
}

}  // namespace

PluginRegistry::PluginRegistry(const std::filesystem::path& resources_dir, std::filesystem::path installed_dir,
                               const core::Json* plugins_setting)
    : shipped_dir(resources_dir / "plugins"),
      installed_dir(std::move(installed_dir)),
      saved_state(core::plugin_state_from_setting(plugins_setting)) {}

core::Result<core::PluginManifest> plugin_manifest_read(const std::filesystem::path& folder,
                                                        std::optional<std::string_view> expected_id) {
    auto bytes = platform::read_found_file(folder / "plugin.json", k_plugin_json_cap, platform::FoundLinks::Follow);
    if (!bytes)
        return core::fail("could not read plugin.json: " + bytes.error());
    auto manifest = CORVANTA_TRY(core::plugin_manifest_parse(*bytes, expected_id));
    // A reference into `manifest`, so the manifest must stay unchanged until the last use of
    // `main`.
    const auto& main = manifest.at("main").get_ref<const std::string&>();
    const auto stamp = platform::file_stamp(folder / main);
    // A main path that names a folder fails here with the same message as one that names nothing.
    if (!stamp || !stamp->regular)
        return core::fail(fmt::format("{} is missing", main));
    return manifest;
}

void plugins_scan(PluginRegistry& plugins) {
    std::vector<std::filesystem::path> linked;
    {
        // The roots are copied so that the lock is free again before the slow disk walk starts.
        std::lock_guard lock(plugins.linked_roots_lock);
        linked = plugins.linked_roots;
    }
    std::set<std::string> seen;
    std::vector<Candidate> candidates;
    // The order of the passes is the order of precedence: linked, then installed, then shipped.
    // Swapping them would change which copy of a plugin wins.
    linked_pass(linked, seen, candidates);
    root_pass(plugins.installed_dir, core::PluginOrigin::Installed, seen, candidates);
    root_pass(plugins.shipped_dir, core::PluginOrigin::Bundled, seen, candidates);

    core::Json state;
    {
        // Copied after the disk walk, so a choice saved during the walk still counts in this scan.
        std::lock_guard lock(plugins.saved_state_lock);
        state = plugins.saved_state;
    }
    core::PluginEntries fresh;
    for (auto& candidate : candidates) {
        // The key needs its own copy: candidate.id is moved away in the same call, and the order
        // in which arguments are evaluated is not fixed.
        std::string id = candidate.id;
        fresh.insert_or_assign(std::move(id),
                               core::plugin_entry_make(std::move(candidate.id), std::move(candidate.folder),
                                                       candidate.origin, std::move(candidate.manifest), state));
    }
    // The old entries, with their live state, leave after the lock is let go.
    {
        // Readers under this lock see either the whole old registry or the whole new one, never a
        // half-built list.
        std::lock_guard lock(plugins.registry_lock);
        plugins.registry.swap(fresh);
    }
}

// A scan that has already copied the roots finishes with the old ones.
void plugin_roots_set(PluginRegistry& plugins, std::vector<std::filesystem::path> roots) {
    std::lock_guard lock(plugins.linked_roots_lock);
    plugins.linked_roots = std::move(roots);
}

core::Json plugin_state_json(const PluginRegistry& plugins) {
    std::lock_guard lock(plugins.saved_state_lock);
    return plugins.saved_state;
}

std::vector<core::PluginToolRecord> plugins_snapshot(const PluginRegistry& plugins) {
    // The reasons are gathered under the lock and logged after it, so writing the log does not
    // hold up other users of the registry.
    std::vector<std::string> left_out;
    std::vector<core::PluginToolRecord> tools;
    {
        std::lock_guard lock(plugins.registry_lock);
        tools = core::plugin_tools_of(plugins.registry, &left_out);
    }
    for (const auto& why : left_out)
        log_warn(core::k_plugin_runtime_log_target, "{}", why);
    return tools;
}

core::Json plugin_list_items(const PluginRegistry& plugins) {
    std::lock_guard lock(plugins.registry_lock);
    return core::plugin_list_json(plugins.registry);
}

}  // namespace corvanta::host

// Pack folders are found with lstat, so a link to a folder never counts as one; the manifest is
// read only as a regular file of at most 1 MiB, opened without waiting on what the path names.
#include "host/customize/pack_scan.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include "core/base/utf8.hpp"
#include "core/customize/manifest_check.hpp"
#include "platform/files/found_file.hpp"

namespace corvanta::host {

namespace {

// A manifest that cannot be read or parsed still gives a pack, with `error` filled in, so the
// folder keeps its place in the list.
CustomizePack pack_load(const std::filesystem::path& dir, std::string id, bool installed) {
    CustomizePack pack{.id = std::move(id), .dir = core::utf8_lossy(dir.string()), .installed = installed};
    auto bytes = platform::read_found_file(dir / "customize.json", platform::k_manifest_cap, platform::FoundLinks::Follow);
    if (!bytes) {
        pack.error = "could not read customize.json: " + bytes.error();
        return pack;
    }
    auto manifest = core::customize_manifest_parse(*bytes, pack.id);
    if (manifest)
        pack.manifest = std::move(*manifest);
    else
        pack.error = manifest.error();
    return pack;
}

// `seen` carries over from one root to the next, so whichever root is scanned first wins a name. A
// listing that fails partway keeps the packs already added.
void root_scan(const std::filesystem::path& root, bool installed, std::set<std::string>& seen,
               std::vector<CustomizePack>& packs) {
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error)
        return;
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return;
        // A failed status skips just this entry: the next increment sets `error` afresh.
        const auto status = entries->symlink_status(error);
        if (error || status.type() != std::filesystem::file_type::directory)
            continue;
        std::string id = core::utf8_lossy(entries->path().filename().string());
        // The name is claimed before the manifest is read, so a user's folder with a broken
        // manifest still hides the built-in one.
        if (!seen.insert(id).second)
            continue;
        packs.push_back(pack_load(entries->path(), std::move(id), installed));
    }
}

}  // namespace

std::vector<CustomizePack> customize_packs_scan(const std::filesystem::path& builtin_root,
                                                const std::filesystem::path& user_root) {
    std::vector<CustomizePack> packs;
    std::set<std::string> seen;
    // The user's root must go first; swapped, built-in packs would hide the user's.
    root_scan(user_root, true, seen, packs);
    root_scan(builtin_root, false, seen, packs);
    // Ids are unique by now, so the result does not depend on directory order. The comparison is
    // by bytes: "Zed" comes before "alpha".
    std::sort(packs.begin(), packs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return packs;
}

}  // namespace corvanta::host

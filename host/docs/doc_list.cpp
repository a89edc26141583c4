/*
 * Gathers the Markdown and media files of a folder tree into one list, newest first. doc_list
 * resolves the root and starts a recursive walk that adds to a single shared listing, which
 * carries the two caps and the truncated mark through all levels. A folder's own files are taken
 * before those deeper in it. Sorting comes after the walk, so the caps keep the files met first,
 * not the newest ones.
 */
#include "host/docs/doc_list.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "core/base/utf8.hpp"
#include "core/docs/doc_names.hpp"
#include "core/docs/markdown_path.hpp"
#include "platform/files/folder_list.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 21> k_never_entered = {
    ".hg",    ".git",   ".svn",   ".next",  ".venv",  ".idea",    ".cache",   ".turbo",       "out",
    "bin",    "obj",    "dist",   "venv",   "build",  "target",   "vendor",   "coverage",     "Packages",
    "__pycache__", "node_modules", "ServerPackages",
};

// Names match exactly, case included: "build" is skipped, "Build" is entered. Beyond the list, a
// leading dot keeps a folder out, with ".claude" and ".github" as the two exceptions.
bool entered(std::string_view name) {
    if (std::find(k_never_entered.begin(), k_never_entered.end(), name) != k_never_entered.end())
        return false;
    return !name.starts_with('.') || name == ".claude" || name == ".github";
}

// Both kinds must reach their cap. While one has room the walk goes on, passing over the other
// kind.
bool full(const DocListing& listing) {
    return listing.docs.size() >= k_doc_list_docs && listing.media.size() >= k_doc_list_media;
}

DocListEntry entry_of(const fs::path& root, const fs::path& folder, const platform::FolderEntry& found,
                      std::string_view kind) {
    const fs::path path = folder / found.name;
    DocListEntry entry;
    // A time before 1970 becomes 0 and sorts last; cast as a negative number it would turn into a
    // huge key and sort first.
    entry.sort_key = static_cast<std::uint64_t>(std::max<std::int64_t>(found.mtime_ms, 0));
    entry.json = core::Json::object();
    entry.json["name"] = found.name;
    entry.json["kind"] = std::string(kind);
    entry.json["rel"] = core::path_slashes_forward(root.string(), path.string());
    entry.json["path"] = core::path_strip_verbatim(path.string());
    entry.json["dir"] = folder == root ? std::string() : core::path_slashes_forward(root.string(), folder.string());
    entry.json["size"] = found.size;
    entry.json["mtimeMs"] = static_cast<double>(entry.sort_key);
    return entry;
}

}  // namespace

void doc_list_walk(const fs::path& root, const fs::path& folder, int depth, DocListing& listing) {
    if (full(listing))
        return;
    auto entries = platform::folder_list(folder);
    // A folder that cannot be listed is passed over, and the rest of the tree still counts.
    if (!entries)
        return;
    std::vector<fs::path> folders;
    for (const platform::FolderEntry& found : *entries) {
        // A name that is not UTF-8 cannot travel to the page and back as the same path.
        if (found.kind == platform::EntryKind::Link || !core::utf8_valid(found.name))
            continue;
        if (found.kind == platform::EntryKind::Folder) {
            if (entered(found.name))
                folders.push_back(folder / found.name);
            continue;
        }
        if (found.kind != platform::EntryKind::File)
            continue;
        if (core::is_markdown_path(found.name)) {
            if (listing.docs.size() >= k_doc_list_docs) {
                // 400 documents alone leave the mark off; the 401st sets it, and the walk
                // continues for media.
                listing.truncated = true;
                if (listing.media.size() >= k_doc_list_media)
                    return;
                continue;
            }
            listing.docs.push_back(entry_of(root, folder, found, "doc"));
        } else if (const auto kind = core::media_kind_of(found.name)) {
            if (listing.media.size() >= k_doc_list_media) {
                listing.truncated = true;
                if (listing.docs.size() >= k_doc_list_docs)
                    return;
                continue;
            }
            listing.media.push_back(entry_of(root, folder, found, *kind));
        } else {
            continue;
        }
        if (full(listing)) {
            // The walk stops here without looking for further files, so the mark means that the
            // list may be incomplete.
            listing.truncated = true;
            return;
        }
    }
    // The root is depth 1, so a folder at depth 4 has its files listed but is not descended from:
    // "a/b/c/x.md" is found, "a/b/c/d/x.md" is not.
    if (depth > 3)
        return;
    for (const fs::path& below : folders) {
        if (full(listing))
            return;
        doc_list_walk(root, below, depth + 1, listing);
    }
}

core::Json doc_list(const std::string& root_text) {
    std::error_code error;
    // A root that is itself a link is followed here, unlike links met during the walk.
    fs::path root = fs::canonical(root_text, error);
    if (error)
        root = root_text;
    core::Json reply = core::Json::object();
    reply["root"] = core::path_strip_verbatim(root.string());
    if (!platform::folder_exists(root)) {
        reply["ok"] = false;
        reply["files"] = core::Json::array();
        return reply;
    }
    DocListing listing;
    doc_list_walk(root, root, 1, listing);
    std::vector<DocListEntry> files = std::move(listing.docs);
    files.insert(files.end(), std::make_move_iterator(listing.media.begin()),
                 std::make_move_iterator(listing.media.end()));
    // Stable, so files with the same time stay as joined: documents before media, each in walk
    // order.
    std::stable_sort(files.begin(), files.end(),
                     [](const DocListEntry& a, const DocListEntry& b) { return a.sort_key > b.sort_key; });
    reply["ok"] = true;
    core::Json& out = reply["files"] = core::Json::array();
    for (DocListEntry& file : files)
        out.push_back(std::move(file.json));
    reply["truncated"] = listing.truncated;
    return reply;
}

}  // namespace corvanta::host

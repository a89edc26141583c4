// The documents and media files of a folder tree, for the picker: a bounded walk that never
// follows a link and never enters build output, dependency or version-control folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::host {

inline constexpr std::size_t k_doc_list_docs = 400;
inline constexpr std::size_t k_doc_list_media = 200;

struct DocListEntry {
    core::Json json;  // name, kind, rel, path, dir, size, mtimeMs
    std::uint64_t sort_key = 0;  // the last write in whole milliseconds
};

struct DocListing {
    std::vector<DocListEntry> docs;
    std::vector<DocListEntry> media;
    bool truncated = false;
};

// Lists `folder` (below `root`) and, up to depth 4, the folders met in it.
void doc_list_walk(const std::filesystem::path& root, const std::filesystem::path& folder, int depth,
                   DocListing& listing);

// {root, ok, files, truncated}: the tree under `root` (canonical when it resolves), newest first;
// {root, ok false, files []} when it is not a folder.
core::Json doc_list(const std::string& root);

}  // namespace corvanta::host

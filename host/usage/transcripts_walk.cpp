// The walk of a project folder. It only lists: sizes and times come from the listing itself.
#include "host/usage/transcripts_walk.hpp"

#include <cstdlib>

#include "core/base/utf8.hpp"
#include "platform/files/folder_list.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace {

// Lists a project folder recursively into one flat vector, picking files by the exact,
// case-sensitive ending after the last dot: "a.b.jsonl" counts, while ".jsonl" and "a.JSONL" do
// not.
bool jsonl_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "jsonl";
}

void walk_into(const std::filesystem::path& folder, const std::string& prefix, int depth,
               std::vector<TranscriptFile>& found) {
    // A folder that cannot be listed adds nothing, and the walk goes on with its siblings.
    auto entries = platform::folder_list(folder);
    if (!entries)
        return;
    for (const auto& entry : *entries) {
        switch (entry.kind) {
        case platform::EntryKind::Folder:
            // Starting at depth 0 with a maximum of 3, files in a/b/c are found and a/b/c/d is not
            // entered.
            if (depth < TRANSCRIPT_MAX_DEPTH)
                walk_into(folder / entry.name, prefix + "/" + core::utf8_lossy(entry.name), depth + 1, found);
            break;
        case platform::EntryKind::File:
            if (jsonl_name(entry.name))
                found.push_back({prefix + "/" + core::utf8_lossy(entry.name), folder / entry.name, entry.size,
                                 entry.mtime_ms});
            break;
        case platform::EntryKind::Link:
        case platform::EntryKind::Other: break;
        }
    }
}

}  // namespace

std::vector<TranscriptFile> transcripts_walk(const std::filesystem::path& folder, const std::string& prefix,
                                             int depth) {
    std::vector<TranscriptFile> found;
    walk_into(folder, prefix, depth, found);
    return found;
}

std::filesystem::path usage_projects_folder() {
    const char* config = std::getenv("CLAUDE_CONFIG_DIR");
    if (config && *config)
        return std::filesystem::path(config) / "projects";
    return std::filesystem::path(platform::profile_dir()) / ".claude" / "projects";
}

}  // namespace corvanta::host

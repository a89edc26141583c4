// Finding Claude Code's transcripts: the projects folder and the "jsonl" files of one project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvanta::host {

inline constexpr int TRANSCRIPT_MAX_DEPTH = 3;

struct TranscriptFile {
    std::string label;  // "<project>/<subfolders>/<name>", always with "/"
    std::filesystem::path path;
    std::uint64_t size = 0;       // from the listing; the file is not opened
    std::int64_t mtime = 0;       // ms since 1970, 0 before
};

// The regular "jsonl" files of `folder` and of its subfolders down to three levels below the
// top call, depth first in listing order. Links of every kind are skipped.
std::vector<TranscriptFile> transcripts_walk(const std::filesystem::path& folder, const std::string& prefix,
                                             int depth);

// $CLAUDE_CONFIG_DIR/projects when that is set and not empty, else .claude/projects in the profile folder.
std::filesystem::path usage_projects_folder();

}  // namespace corvanta::host

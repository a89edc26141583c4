// The files a new project can start with: the starter file of its kind, README.md and CLAUDE.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

struct StarterFile {
    std::string name;
    std::string text;
};

// ASCII letters lower-cased, digits, "-" and "_" kept, runs of anything else one "-"; "project"
// when nothing is left.
std::string project_slug(std::string_view name);

// The starter file of "go", "web", "node", "rust", "python" or "roblox"; none for another kind.
std::optional<StarterFile> project_starter_files(std::string_view kind, std::string_view name);

std::string project_readme_text(std::string_view name);
std::string project_claude_md_text(std::string_view name);

// Folder names a template copy leaves out and its size check does not descend into.
bool template_skipped(std::string_view name);

}  // namespace corvanta::core

// The pure rules of project discovery: which folders are listed, which are projects, their kinds,
// the Rojo project file, and the order of groups and rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

// Folder names the scan never lists: compared exactly, plus every name starting with ".".
bool scan_skipped(std::string_view name);

// ".git", "package.json", ".vscode", "default.project.json", "wally.toml", "Cargo.toml",
// "pyproject.toml", "go.mod", in this order.
const std::vector<std::string_view>& project_markers();

// The comparison key of a created project's path; empty for a text of separators only.
std::string created_project_key(std::string_view path);

// The set built from the `createdProjects` setting: text entries that are not blank, as keys.
std::set<std::string> created_projects_set(const Json* setting);

using EntryPresent = std::function<bool(std::string_view name)>;

// "roblox", "rust", "go", "python", "web", "node" or "folder", from the names present in a folder.
std::string project_kind_of(const EntryPresent& present);

// The Rojo project file among a folder's entry names: "default.project.json" when present, else
// the only name ending in ".project.json"; nothing when there is none or several.
std::optional<std::string> rojo_project_file(const EntryPresent& present, const std::vector<std::string>& names);

struct RojoFacts {
    std::optional<std::uint16_t> port;
    std::string place_name;
};

// `servePort` (its whole part, 1–65535) and "name" of a Rojo project file's text.
RojoFacts rojo_facts(std::string_view text);

// Groups and rows sort by this key compared byte by byte (full Unicode lower case); the sort is
// stable, so names equal in lower case keep their listing order.
std::string discovery_sort_key(std::string_view name);

}  // namespace corvanta::core

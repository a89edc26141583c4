// Where the scenario runner may read and write its two plain files: the project's helper file
// ".corvanta/roblox.luau" (read only) and the baseline record ".corvanta/captures/last-good.txt".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

enum class ArtefactAccess { Read, Write };

// The largest artefact file read or written.
inline constexpr std::size_t k_artefact_max_bytes = 1024 * 1024;

extern const char* const k_artefact_read_refusal;
extern const char* const k_artefact_write_refusal;

// The folder that holds the path's ".corvanta" (everything from ".corvanta" down is then entered
// without following links), or nothing when the path breaks the rule: an absolute path without
// empty, "." or ".." steps, naming "roblox.luau" directly inside a ".corvanta" folder (reading
// only) or "last-good.txt" directly inside ".corvanta/captures".
std::optional<std::string> artefact_path_guard(std::string_view path, ArtefactAccess access);

}  // namespace corvanta::core

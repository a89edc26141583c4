// Project folder work on disk: resolving folders, the target check, template checks and copies,
// and writing the files a new project starts with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::host {

inline constexpr std::size_t template_max_files = 2000;
inline constexpr std::uintmax_t template_max_bytes = 64ull * 1024 * 1024;

// The canonical path of the folder the text names (links followed), or nothing.
std::optional<std::filesystem::path> dir_exists(const std::string& text);

// A platform path as UTF-8 text, with U+FFFD for what is not.
std::string path_text(const std::filesystem::path& path);

// False for a text with a NUL or a ".." component: such a text never names a project folder.
bool path_text_plain(const std::string& text);

// {ok: false, reason: "outside", path: folder, root, error}
core::Json project_inside_root(const std::string& folder, const std::string& root);

// The canonical path of an existing project folder strictly inside the root; or the "no-root",
// "missing", "is-root" or "outside" reply. A link to a folder elsewhere is judged by where it leads.
std::variant<std::filesystem::path, core::Json> project_path_check(const std::string& root, const std::string& path);

// The canonical folder to create in, inside the workspace root; or the failure reply.
std::variant<std::filesystem::path, core::Json> project_target_check(const std::string& root,
                                                                     const std::string& parent);

// Nothing, or why the folder is a project rather than a template.
std::optional<std::string> project_template_check(const std::filesystem::path& folder);

// The number of files copied, or the sentence of the first failure (what was copied stays).
core::Result<std::size_t> project_template_copy(const std::filesystem::path& source,
                                                const std::filesystem::path& destination);

// True when the file is in place: something already there is kept. A failure adds a warning.
bool project_file_write(const std::filesystem::path& path, const std::string& text,
                        std::vector<std::string>& warnings);

}  // namespace corvanta::host

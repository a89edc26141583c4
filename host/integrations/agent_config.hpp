// The one way in to the agents' own configuration files (Claude Code's settings, ".mcp.json",
// Codex's TOML): a file that does not parse is never rewritten, every rewrite keeps the previous
// file as ".corvanta-backup" beside it and lands whole by a rename from ".corvanta-tmp".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::host {

inline constexpr std::string_view k_agent_config_backup_suffix = ".corvanta-backup";
inline constexpr std::string_view k_agent_config_temporary_suffix = ".corvanta-tmp";

// The document, members in file order; a missing file is an empty one.
core::Result<core::Json> agent_config_read(const std::filesystem::path& path);

// The document in its written form, through `agent_config_write_safe`.
core::Result<void> agent_config_write(const std::filesystem::path& path, const core::Json& document);

// Any text (TOML too) in place of the file. A link at the path stays a link: the file it leads to
// is replaced, and the backup and temporary file lie beside that one. Both take its mode and owner.
core::Result<void> agent_config_write_safe(const std::filesystem::path& path, std::string_view text);

// Gives the new document, nothing to leave the file as it is, or an error that ends the edit.
using AgentConfigEdit = std::function<core::Result<std::optional<core::Json>>(const core::Json& document)>;
// Gives the new text from the current bytes (nothing for a missing file).
using AgentConfigTextEdit =
    std::function<core::Result<std::optional<std::string>>(const std::optional<std::string>& bytes)>;

// Read, edit, write, holding the path's writer lock. When another program changes the file
// between the read and the rename, the whole edit is made again on what it wrote, up to three
// tries. True when the file was written. A file the edit creates gets `new_mode`.
core::Result<bool> agent_config_edit(const std::filesystem::path& path, const AgentConfigEdit& edit,
                                     unsigned new_mode = 0600);
core::Result<bool> agent_config_edit_text(const std::filesystem::path& path, const AgentConfigTextEdit& edit,
                                          unsigned new_mode = 0600);

}  // namespace corvanta::host

// Our hook entries in Claude Code's settings file on disk: where that file is, how things stand,
// and the install and the removal, each read and written through the agent file access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/json.hpp"

namespace corvanta::host {

// $CLAUDE_CONFIG_DIR/settings.json when that is set and not empty, else .claude/settings.json in
// the profile folder.
std::filesystem::path claude_settings_path();

// The status object for the endpoint's port (none when it has no port); the file is read for it.
core::Json hooks_status_read(std::optional<std::uint16_t> port);

// The reply {"ok", "error"?, "status"}: the seven entries for `port` in place of any of ours.
core::Json hooks_install(std::optional<std::uint16_t> port);

// The same reply with all of ours taken out; nothing is written when there were none.
core::Json hooks_uninstall(std::optional<std::uint16_t> port);

}  // namespace corvanta::host

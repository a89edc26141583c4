// Corvanta's own tool server registered in Codex's configuration file, a TOML file that is edited
// only where our entry stands.
#pragma once

#include <filesystem>

#include "core/base/json.hpp"

namespace corvanta::host {

// $CODEX_HOME/config.toml when that is set and not empty, else .codex/config.toml in the profile folder.
std::filesystem::path codex_config_path();

core::Json codex_own_status();

// Both answer {"ok", "error"?, "status"}; a failure is a sentence in the answer, never a rejection.
core::Json codex_install();
core::Json codex_uninstall();

}  // namespace corvanta::host

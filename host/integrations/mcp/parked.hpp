// Parked servers on disk ("mcp-disabled.json" in the app data folder) and the switch that moves a
// server between its scope's file and that list, always writing the new place first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/integrations/mcp_parked.hpp"

namespace corvanta::host {

std::filesystem::path parked_path();

// Never fails: an unreadable file is an empty list.
std::vector<core::ParkedServer> parked_load();

// Replaces the file; a damaged one is first moved aside, never overwritten.
core::Result<void> parked_save(const std::vector<core::ParkedServer>& servers);

std::optional<core::ParkedServer> parked_find(core::McpScope scope, const std::optional<std::string>& project,
                                              const std::string& name);
core::Result<void> parked_remove(core::McpScope scope, const std::optional<std::string>& project, const std::string& name);
// The entry as the only record of its identity, at the end of the list.
core::Result<void> parked_put(core::McpScope scope, const std::optional<std::string>& project, const std::string& name,
                              const core::Json& entry);

// Un-parks (`on`) or parks a server; the project as given to the command, not yet trimmed.
core::Result<void> mcp_server_switch(const std::string& scope, const std::optional<std::string>& project,
                                     const std::string& name, bool on);

}  // namespace corvanta::host

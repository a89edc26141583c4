// The catalogue of installable servers as found on disk (the user's copy, the shipped copy, the
// compiled-in list, in that order), listed beside the servers panel, and installed into a scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/json.hpp"
#include "core/integrations/mcp_catalog.hpp"

namespace corvanta::host {

// "mcp-catalog.json" in the app data folder.
std::filesystem::path catalog_user_path();

// Never fails; read afresh on every call. `resources` is the resources folder.
core::McpCatalog mcp_catalog_load(const std::filesystem::path& resources);

// The `mcp_catalog` answer for the panel of `project` (already trimmed).
core::Json mcp_catalog_list(const std::optional<std::string>& project, const std::filesystem::path& resources);

// The `mcp_catalog_install` answer: stores the answered secrets sealed, writes the entry with
// "${VAR}" references in their place, drops a parked copy, and carries the panel either way.
core::Json mcp_catalog_install(const core::Json& payload, const std::filesystem::path& resources);

}  // namespace corvanta::host

// Stored MCP server keys: sealed for this user in "mcp-secrets.dat", each global or one project
// folder's, handed to the terminals and chats started in that project as environment pairs. No
// value ever leaves through an answer or a log line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::host {

// Whether this machine can keep a secret at all (the seal probe).
bool mcp_secrets_available();

// The names that reach a process started in `project`: the global ones and that project's, in
// ascending byte order, each once. Without a project, the global ones. Empty when unreadable.
std::vector<std::string> mcp_key_names(const std::optional<std::string>& project);

// The names stored for that project folder only, ascending; empty without a project.
std::vector<std::string> mcp_project_key_names(const std::optional<std::string>& project);

// Whether a key of exactly this name reaches a process started in `project`.
bool mcp_key_stored(const std::string& variable, const std::optional<std::string>& project);

// The pairs for a process started in `project`: the global keys, then that project's; a
// project's key replaces its global namesake. Empty when nothing can be read.
std::vector<std::pair<std::string, std::string>> mcp_keys_env(const std::optional<std::string>& project);

// Stores (a non-empty value) or forgets (none or empty) one key, for `project` when one is
// given, else globally. The name is taken as it is.
core::Result<void> mcp_key_store(const std::string& variable, const std::optional<std::string>& value,
                                 const std::optional<std::string>& project);

// The `mcp_key_set` command's work: trims and checks the name; stores globally, or for `project`
// when `project_only`; forgetting takes that project's key first, else the global one.
core::Result<void> mcp_key_set_run(const std::string& variable, const std::optional<std::string>& value,
                                   const std::optional<std::string>& project, bool project_only);

}  // namespace corvanta::host

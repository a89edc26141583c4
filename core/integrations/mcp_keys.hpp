// Stored MCP server keys as plain data: the sealed text both ways, the changes the commands make,
// and which keys a process started in a project folder is given.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::core {

// Variable name → value. std::string compares as unsigned bytes, which is the order the names
// are listed and written in.
using McpKeyMap = std::map<std::string, std::string>;

struct McpKeyStore {
    McpKeyMap global;
    std::map<std::string, McpKeyMap> projects;  // project folder as first stored → its own keys
    bool operator==(const McpKeyStore&) const = default;
};

// The unsealed text: {"global":{…},"projects":{folder:{…}}}, or a plain object of strings (which
// reads as global). Members whose values are not non-empty strings are dropped. Nothing when the
// text is neither, so that the caller keeps it rather than writing over it.
std::optional<McpKeyStore> mcp_keys_parse(std::string_view text);

// Compact, names ascending, empty projects left out. Fails, without quoting anything of the
// text, when a name, value or folder is not UTF-8.
Result<std::string> mcp_keys_text(const McpKeyStore& store);

// The name trimmed of Unicode white space, or why it cannot name an environment variable.
Result<std::string> mcp_key_name(std::string_view variable);

// Each change below treats an empty `project` as none: the global keys.

// Stores or replaces the key, in that project's keys when a project is given.
void mcp_key_put(McpKeyStore& store, const std::string& name, const std::string& value, std::string_view project);

// Removes the key from that project's keys (or the global ones); false when it was not there.
bool mcp_key_remove(McpKeyStore& store, const std::string& name, std::string_view project);

// Removes that project's key when it has one, else the global one.
void mcp_key_forget(McpKeyStore& store, const std::string& name, std::string_view project);

// What a process started in `project` gets: the global keys, then the project's, each name once
// (a project's key takes its global namesake's place). Pairs no environment can hold (a name
// with "=", a NUL byte) are left out.
std::vector<std::pair<std::string, std::string>> mcp_keys_env_of(const McpKeyStore& store, std::string_view project);

// The names of `mcp_keys_env_of`, ascending.
std::vector<std::string> mcp_key_names_of(const McpKeyStore& store, std::string_view project);

// The names of that project folder's own pairs only, ascending.
std::vector<std::string> mcp_project_key_names_of(const McpKeyStore& store, std::string_view project);

// The folder whose keys a process gets: the project's root when the caller names one, else the
// folder it starts in, as the accounts choose theirs.
std::optional<std::string> mcp_key_project(const std::optional<std::string>& project_root,
                                           const std::optional<std::string>& project_path);

}  // namespace corvanta::core

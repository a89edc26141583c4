// The parked (switched-off) servers as kept in "mcp-disabled.json": the records, who they are,
// and the file's text both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/integrations/mcp_scope.hpp"

namespace corvanta::core {

struct ParkedServer {
    std::string name;
    McpScope scope = McpScope::User;
    std::optional<std::string> project;  // as the caller gave it when it was parked
    Json entry;                          // unchanged, null when the record had none
};

struct ParkedList {
    std::vector<ParkedServer> servers;
    // The text was there but not a parked list at all; it is kept aside rather than overwritten.
    bool damaged = false;
};

// One item of "servers", or nothing when it is not a record.
std::optional<ParkedServer> parked_entry_read(const Json& item);

// Never fails: anything unreadable is an empty list. An absent file is `std::nullopt`.
ParkedList parked_parse(const std::optional<std::string>& text);

// {"servers": [...]}, each record's keys as name, scope, project, entry, two-space indent, one line feed.
Result<std::string> parked_text(const std::vector<ParkedServer>& servers);

// The record meant by (name, scope, project).
bool parked_is(const ParkedServer& server, McpScope scope, const std::optional<std::string>& project,
               std::string_view name);

}  // namespace corvanta::core

// The catalogue of installable MCP servers as data: the document and the entries it accepts, the
// copies tried in order, each entry's installed state beside the servers panel, and the server
// entry an install writes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/integrations/mcp_scope.hpp"

namespace corvanta::core {

struct McpCatalog {
    std::vector<Json> servers;         // the accepted entries, raw, in document order
    std::string source;                // the file read, or "built in"
    std::optional<std::string> error;  // a copy that was read but did not parse
};

// The document compiled into the program, the last of the copies tried.
std::string_view mcp_catalog_builtin_text();

// The next element from `at` that is an object with a non-empty text "id" and an "entry" object
// whose "command" or "url" is a non-empty text; `at` is left after it.
std::optional<Json> mcp_catalog_next(Json::const_iterator& at, Json::const_iterator end);

// The accepted entries, or "{reason} at line {line} column {column}" / "there is no \"servers\"
// array in it". A byte-order mark is not skipped: it is a fault at line 1 column 1.
Result<std::vector<Json>> mcp_catalog_parse(std::string_view text);

// One copy that could be read, by its label ("user" or "bundled") and path; its parse is final.
McpCatalog mcp_catalog_from_copy(std::string_view label, const std::string& path, std::string_view text);
McpCatalog mcp_catalog_builtin();

// The key an entry is installed under: its text "name", else its "id".
std::string mcp_catalog_key(const Json& entry);
// Its "scope" member: "project" and "local" by name, anything else the user scope.
McpScope mcp_catalog_scope(const Json& entry);

// Whether a key of that name is stored (for the project in question).
using McpKeyStoredTest = std::function<bool(const std::string&)>;

// The `mcp_catalog` answer: every entry with "installed", "enabled" and "storedKeys" set from the
// panel's rows and the key test, then "source", "error" and "secretsAvailable".
Json mcp_catalog_list_of(const McpCatalog& catalog, const Json& panel, const McpKeyStoredTest& stored,
                         bool secrets_available);

// The server entry to write: the catalogue's "entry" with its "env" holding the fields' answers or
// defaults and a "${VAR}" reference for every secret answered or stored. No answer's value of a
// secret is ever written.
Json mcp_catalog_entry_build(const Json& entry, const Json& answers, const McpKeyStoredTest& stored);

// What `mcp_catalog_install` was asked for, before anything is looked up.
struct McpCatalogRequest {
    std::optional<std::string> project;  // trimmed; empty is none
    std::string id;
    std::optional<McpScope> scope;  // none: the entry's default
    Json answers = Json::object();
};
// Fails with "nothing was chosen to install." or "\"{scope}\" is not a scope Claude Code has.".
Result<McpCatalogRequest> mcp_catalog_request_read(const Json& payload);
// The project a payload names, for the panel that every answer carries.
std::optional<std::string> mcp_catalog_request_project(const Json& payload);

// The secrets of an entry that are objects with a text "var", in order.
struct McpCatalogSecret {
    std::string var;
    std::string label;  // its text "label", else its var
    bool required = false;
};
std::vector<McpCatalogSecret> mcp_catalog_secrets(const Json& entry);

// The answer for `var` when it is a non-empty text.
std::optional<std::string> mcp_catalog_answer(const Json& answers, const std::string& var);

std::string mcp_catalog_missing_text(std::string_view id);
std::string mcp_catalog_secret_needed_text(std::string_view label);

}  // namespace corvanta::core

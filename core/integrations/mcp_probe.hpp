// The health check of one configured MCP server as plain rules: its time limit, which probe suits
// its entry, "${VAR}" references resolved for the one check, the opening request, JSON-RPC error
// texts, and the record the check answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/integrations/mcp_keys.hpp"

namespace corvanta::core {

inline constexpr int probe_default_seconds = 30;
inline constexpr int probe_longest_seconds = 180;

// 1–180 as given, more is 180, 0 or none is 30.
int probe_time_limit(std::optional<std::uint64_t> timeout_s);

enum class ProbeKind { Stdio, Http, Unknown };
struct ProbeChoice {
    ProbeKind kind = ProbeKind::Stdio;
    std::string type;  // the entry's "type" text, for an unknown one
};
// By "type" when it is text ("stdio"; "http", "sse", "http-sse"; exact), else by whether "url" is there.
ProbeChoice probe_kind(const Json& entry);

// A variable of the process environment, when it is set and valid UTF-8.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// "${NAME}" and "${NAME:-default}" resolved from the stored keys, then `environment`, then the
// default; a reference that none of them resolves stays as written. Values are not expanded again.
std::string mcp_vars_expand(std::string_view text, const McpKeyMap& keys, const EnvironmentLookup& environment);

// "{message} ({code})", the message alone without an integer code, "no message" for a non-object.
std::string jsonrpc_error_text(const Json& error);

// The three messages of the handshake, in the members' order; written compactly, one per line.
Json mcp_initialize_request();
Json mcp_initialized_notification();
Json mcp_tools_request();
std::string mcp_message_line(const Json& message);

struct ProbeOutcome {
    std::string state = "failed";  // "ok", "failed" or "timeout"
    std::optional<std::string> error;
    std::string stderr_text;
    std::optional<std::string> server_name;
    std::optional<std::string> server_version;
    std::vector<std::string> tool_names;
    std::optional<std::uint64_t> tool_count;
    std::uint64_t elapsed_ms = 0;
};

ProbeOutcome probe_failed(std::string error, std::string stderr_text = {});
ProbeOutcome probe_timed_out(std::string error, std::string stderr_text = {});

// "result" → "serverInfo" → "name" and "version", each when it is text.
void probe_server_info_take(ProbeOutcome& outcome, const Json& answer);

// The record `mcp_check` answers, members in their fixed order.
Json probe_result_json(const ProbeOutcome& outcome, std::string_view name, std::string_view scope);
// Before any probe starts: only "state", "ok" and "error".
Json probe_early_answer(std::string_view error);

std::string probe_unknown_type_text(std::string_view type);
std::string probe_not_found_text(std::string_view name, std::string_view scope);
std::string probe_refused_text(const Json& error);
// A server from a repository's shared file, not yet confirmed by the user.
std::string probe_unconfirmed_text(std::string_view project_file);

}  // namespace corvanta::core

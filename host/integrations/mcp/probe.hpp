// The health check of one configured MCP server: its entry found in its scope or among the parked
// ones, then an HTTP request to its address or the server started and spoken to over its standard
// streams, each bounded by the check's time limit; nothing is written and nothing outlives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json.hpp"
#include "core/integrations/mcp_keys.hpp"
#include "core/integrations/mcp_probe.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"

namespace corvanta::host {

using ProbeClock = std::chrono::steady_clock;

struct ProbeRequest {
    std::string scope;
    std::optional<std::string> project;  // as the page sent it
    std::string name;
    std::optional<std::uint64_t> timeout_s;
    // The user confirmed starting a server from a repository's shared file.
    bool approved = false;
};

// The `mcp_check` answer (a failed check is an answer too). Disk and the HTTP client run on
// `blocking`; the waits of a started server are awaited.
boost::asio::awaitable<core::Json> mcp_probe(ProbeRequest request, BlockingRun blocking);

// One POST of the opening request. "${VAR}" in the url and headers resolves from the stored keys
// only, never from this process's environment, so an entry cannot send a variable elsewhere.
boost::asio::awaitable<core::ProbeOutcome> mcp_probe_http(core::Json entry, core::McpKeyMap keys, int limit_s,
                                                          ProbeClock::time_point start, BlockingRun blocking);

// The server started in a job with three pipes, the handshake within the limit, then the job ended.
boost::asio::awaitable<core::ProbeOutcome> mcp_probe_stdio(core::Json entry, core::McpKeyMap keys, int limit_s,
                                                           std::optional<std::string> project,
                                                           ProbeClock::time_point start, BlockingRun blocking);

std::uint64_t probe_elapsed_ms(ProbeClock::time_point start);

}  // namespace corvanta::host

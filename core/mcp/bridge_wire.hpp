// The bridge between the tool server and the dashboard: the bridge file that says where the
// dashboard listens and which token it wants, and the request and answer lines on the socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

// One request to the dashboard: its verb, its parameters in order, and how long the tool
// server waits for the answer.
struct BridgeCall {
    std::string verb;
    Json params = Json::object();
    std::chrono::seconds timeout{60};
};

struct BridgeEndpoint {
    std::string endpoint;
    std::string token;
};

// Longest request line the dashboard reads, without its line end.
inline constexpr std::size_t bridge_line_limit = 1048576;
// The socket's own name; its folder is the runtime folder.
inline constexpr std::string_view bridge_socket_name = "corvanta-bridge";

inline constexpr std::string_view bridge_malformed = "malformed JSON";
inline constexpr std::string_view bridge_bad_token = "bad token";

// "bridge.json" as the dashboard writes it: protocol, endpoint, token, pid; two-space indent,
// no line end after the closing brace.
std::string bridge_file_text(std::string_view endpoint, std::string_view token, std::int64_t pid);

// The endpoint and token a tool server takes from the file's text; nothing when the text is not
// an object holding both `endpoint` and `token`. A non-string endpoint gives `default_endpoint`,
// a non-string token the empty token.
std::optional<BridgeEndpoint> bridge_file_read(std::string_view text, std::string_view default_endpoint);

// The request line: id 1, token, cmd, args; compact, with its "\n".
std::string bridge_request_line(const BridgeCall& call, std::string_view token);

// A request line as the dashboard reads it.
struct BridgeRequest {
    std::int64_t id = 0;     // 0 when absent, not an integer or out of the signed 64-bit range
    std::string token;       // empty when not a string
    std::string verb;        // empty when absent or not a string
    Json args = Json::object();  // taken whole; an empty object when absent
};
BridgeRequest bridge_request_read(const Json& request);

// Sets `id` on an answer object: replaced where it stands, else appended last.
void bridge_answer_id_set(Json& answer, std::int64_t id);

// The dashboard's own refusals ("malformed JSON", "bad token"): id, ok false, error.
Json bridge_refusal(std::int64_t id, std::string_view error);

}  // namespace corvanta::core

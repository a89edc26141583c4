// The mute endpoint's rules that need no socket: which requests it refuses and why, the `force`
// query, and its reply bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::string_view k_mute_browser_refusal = "This endpoint does not answer requests from a browser.";
inline constexpr std::string_view k_mute_no_client_id = "No Discord application is configured yet.";
inline constexpr std::string_view k_mute_token_file = "mute-token";

// "This endpoint needs the token in {path}."
std::string mute_token_refusal(std::string_view token_path);

// "Port {} is taken, so the mute endpoint could not start ({}). …"
std::string mute_port_taken(std::uint16_t port, std::string_view reason);

// The text after the first "?" of a request target, as received; "" without one.
std::string_view request_query(std::string_view target);

// The path before any "?".
std::string_view request_path(std::string_view target);

// Some part of the query is force=true, force=yes or force=1, exactly.
bool unmute_forced(std::string_view query);

// The Host header names 127.0.0.1 or localhost with the endpoint's port.
bool mute_host_allowed(std::optional<std::string_view> host, std::uint16_t port);

// The token a request presents: "Bearer <token>" in Authorization, else a `token=` query part.
std::optional<std::string> mute_presented_token(std::optional<std::string_view> authorization,
                                                std::string_view query);

// The body of a route's answer, compact.
std::string mute_reply(bool muted, bool was_muted);
std::string mute_error_reply(std::string_view message);
std::string mute_status_reply(bool connected, bool muted, bool holding, bool restore_to);

}  // namespace corvanta::core

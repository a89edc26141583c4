// Requests over the Discord IPC: their nonces, their bodies, which received frame answers one,
// and what a handshake answer and a refusal say.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// Lower-case hex of the random part (no leading zeros), "-", the counter in decimal.
std::string ipc_nonce(std::uint64_t random, std::uint64_t counter);

// {cmd, args, nonce}, in that order.
Json ipc_request_body(std::string_view cmd, const Json& args, std::string_view nonce);

// {v: 1, client_id}.
Json ipc_handshake_body(std::string_view client_id);

enum class ReplyKind { Other, Refused, Answered };

// Only an object whose `nonce` is a string equal to ours is the reply; "ERROR" in `evt` (exactly)
// marks a refusal.
ReplyKind ipc_reply_kind(const Json& body, std::string_view nonce);

// "Discord refused {cmd}: {message} (code {code})".
std::string ipc_refusal_text(std::string_view cmd, const Json& reply);

// The reply's `data`, or null.
Json ipc_reply_data(const Json& reply);

// The user name a handshake answer carries ("" when none), or the handshake refusal.
Result<std::string> ipc_handshake_answer(const Json& answer);

// "{cmd} timed out after {}s".
std::string ipc_request_timeout_text(std::string_view cmd, std::uint64_t seconds);

// "No Discord IPC pipe answered. …" with the last open failure.
std::string ipc_no_pipe_text(std::string_view last_failure);

// The candidate sockets, in the order they are tried: discord-ipc-0 … 9 in `base`, then the same
// ten in its Flatpak and Snap folders.
std::vector<std::filesystem::path> ipc_pipe_paths(const std::filesystem::path& base);

// The folder the client puts its sockets in: the first set of XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP
// (given in that order), else "/tmp".
std::filesystem::path ipc_pipe_base(const std::vector<std::string>& candidates);

}  // namespace corvanta::core

// The stdio check's rules that need no process: which output line answers a request, the tool
// names of a listing, the kept tail of the server's error stream, and the check's sentences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::size_t probe_stderr_limit = 4000;
inline constexpr std::size_t probe_stderr_chunk = 2048;
inline constexpr std::size_t probe_output_block = 8192;
// An output line longer than this is passed over without being kept: no answer of a handshake
// comes near it, and a server that never ends its line must not fill the memory meanwhile.
inline constexpr std::size_t probe_line_limit = 64 * 1024 * 1024;

// The line, trimmed, when it is a JSON object whose "id" is the JSON integer `id`.
std::optional<Json> mcp_answer_match(std::string_view line, std::int64_t id);

// "result" → "tools" → every element's text "name", in order.
std::vector<std::string> mcp_tool_names(const Json& answer);

// Appends one read of the error stream, decoded on its own (malformed bytes become U+FFFD), and
// keeps the last at most 4000 bytes, cut at a character boundary.
void probe_stderr_append(std::string& captured, std::string_view chunk);

std::string probe_no_command_text();
std::string probe_lookup_failed_text(std::string_view lookup_error);
std::string probe_start_failed_text(std::string_view program, std::string_view reason);
std::string probe_no_pipe_text();
std::string probe_input_closed_text(std::string_view reason);
std::string probe_exited_text();
std::string probe_read_failed_text(std::string_view reason);
std::string probe_handshake_timeout_text(int seconds);

}  // namespace corvanta::core

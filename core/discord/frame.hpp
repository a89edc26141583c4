// Frames of the Discord client's local IPC: opcode and body length, both little-endian, then the
// JSON body. The ceiling is judged from the header alone, before any body byte is read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::uint32_t k_ipc_handshake = 0;
inline constexpr std::uint32_t k_ipc_frame = 1;
inline constexpr std::uint32_t k_ipc_ping = 3;
inline constexpr std::uint32_t k_ipc_pong = 4;
inline constexpr std::uint32_t k_ipc_body_ceiling = 4194304;
inline constexpr std::size_t k_ipc_header_size = 8;

struct IpcHeader {
    std::uint32_t opcode = 0;
    std::uint32_t length = 0;
};

// Header and compact body in one buffer.
std::string ipc_frame_encode(std::uint32_t opcode, const Json& value);

IpcHeader ipc_header_decode(const std::array<std::uint8_t, k_ipc_header_size>& bytes);

// The refusal of a length past the ceiling; exactly the ceiling passes.
Result<void> ipc_length_check(std::uint32_t length);

// "Discord sent something that is not JSON: {}" for a body that does not parse (an empty one too).
Result<Json> ipc_body_parse(std::string_view body);

// "Discord did not answer within {}s", whole seconds rounded down.
std::string ipc_read_timeout_text(std::uint64_t seconds);

}  // namespace corvanta::core

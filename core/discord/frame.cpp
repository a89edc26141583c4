/*
 * Turns JSON values into Discord IPC frames and takes received frames apart again. Sending is one
 * call, ipc_frame_encode. Receiving is split into steps so that a caller can refuse a frame early:
 * decode the eight header bytes, check the announced length, then read that many bytes and parse
 * them.
 */
#include "core/discord/frame.hpp"

#include <fmt/format.h>

namespace corvanta::core {

namespace {

// Appends the low byte first by shifting, so the result does not depend on the machine's byte
// order: 258 becomes 02 01 00 00.
void put_le32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Each byte is widened before its shift; otherwise a top byte of 0x80 or more would be shifted
// into the sign bit of an int.
std::uint32_t get_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

std::string ipc_frame_encode(std::uint32_t opcode, const Json& value) {
    // Dumped first because the header carries the body's size in bytes. Text that is not UTF-8
    // becomes U+FFFD here instead of making the dump throw.
    const std::string body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(k_ipc_header_size + body.size());
    put_le32(out, opcode);
    put_le32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    return out;
}

IpcHeader ipc_header_decode(const std::array<std::uint8_t, k_ipc_header_size>& bytes) {
    return IpcHeader{get_le32(bytes.data()), get_le32(bytes.data() + 4)};
}

Result<void> ipc_length_check(std::uint32_t length) {
    if (length > k_ipc_body_ceiling)
        return fail(fmt::format("Discord announced a {}-byte frame, which is past the {}-byte ceiling — the stream "
                                "is out of step",
                                length, k_ipc_body_ceiling));
    return {};
}

Result<Json> ipc_body_parse(std::string_view body) {
    try {
        return Json::parse(body);
    } catch (const Json::exception& error) {
        return fail(fmt::format("Discord sent something that is not JSON: {}", error.what()));
    }
}

std::string ipc_read_timeout_text(std::uint64_t seconds) {
    return fmt::format("Discord did not answer within {}s", seconds);
}

}  // namespace corvanta::core

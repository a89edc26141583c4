// What a hook post from an agent means for its tile: the event table, the per-tile status and its
// JSON form, the header rules of the endpoint, and its port file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

struct HookReport {
    std::string state;  // "idle", "working", "awaiting" or "done"
    std::optional<std::string> detail;
    std::optional<std::string> note;
};

struct HookStatus {
    std::string state;
    std::optional<std::string> detail;
    std::optional<std::string> note;
    std::uint64_t since = 0;  // milliseconds since 1970: when this state and detail began
    std::uint64_t at = 0;     // milliseconds since 1970: the last report
};

// What one hook body asks of its tile's entry.
struct HookEvent {
    enum class Kind { Ignored, Report, Removal };
    Kind kind = Kind::Ignored;
    HookReport report;  // Report only
};

HookEvent hook_event_read(const Json& body);

// Bodies longer than this are not parsed.
inline constexpr std::size_t hook_body_limit = 262144;

// The raw body of a post: too long, too deeply nested or not JSON is ignored like any other
// body outside the table.
HookEvent hook_body_read(std::string_view body);

HookStatus hook_status_next(const std::optional<HookStatus>& previous, const HookReport& report, std::uint64_t now);

// A string's words joined by single spaces, at most 160 characters; nothing for anything else.
std::optional<std::string> hook_text_clip(const Json* value);

Json hook_status_json(const HookStatus& status);

// A header value as visible ASCII: any other byte, or no header, reads as empty.
std::string hook_header_ascii(std::optional<std::string_view> value);

// The trimmed tile header when it is a terminal session id ("t" and decimal digits).
std::optional<std::string> hook_tile_id(std::string_view header);

// Only the endpoint's own addresses: a browser led here by another name is refused.
bool hook_host_allowed(std::optional<std::string_view> host, std::uint16_t port);

inline constexpr std::array<std::uint16_t, 5> HOOK_PORTS{34995, 34996, 34997, 34998, 34999};

// `ports` with a saved port among them moved to the front, in exchange with the first.
std::vector<std::uint16_t> hook_port_order(std::vector<std::uint16_t> ports, std::optional<std::uint16_t> saved);

struct HookPortFile {
    std::string token;
    std::optional<std::uint16_t> port;
};

// The file's token and saved port; nothing when it holds no usable token.
std::optional<HookPortFile> hook_port_file_read(std::string_view text);

std::string hook_port_file_text(const std::string& token, std::optional<std::uint16_t> port);

}  // namespace corvanta::core

// Rojo servers as the dashboard sees them: which ports to probe, what an answer on /api/rojo must
// hold to count as a server, which processes are its clients, the Rojo plugin's saved preference,
// and the payload and replies of the toggle that types the shortcut into Studio.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::array<std::uint16_t, 4> rojo_default_ports{34872, 34873, 34874, 34875};

// A body longer than this is no server's answer.
inline constexpr std::size_t rojo_body_limit = 65536;

// One TCP connection: its remote port and the process holding it (0 when none is known).
struct RojoConnection {
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
};

// The given ports in order without zeros and repeats; the default ports when none is left.
std::vector<std::uint16_t> rojo_ports(const std::vector<std::uint16_t>& ports);

// The default ports, then the discovered ones (ascending) not yet among them.
std::vector<std::uint16_t> rojo_probe_list(const std::vector<std::uint16_t>& discovered);

// A text as it is, a number as its JSON text, anything else (and nothing) "".
std::string rojo_id_text(const Json* value);

// The header value when it is made only of visible ASCII, spaces and tabs, else "".
std::string rojo_content_type(std::string_view header);

// The server object (without "clients") for a successful answer's body: MessagePack when the
// content type says "msgpack", JSON otherwise. Nothing for an oversized or undecodable body, a
// value that is not an object, or one whose "sessionId" is missing or null.
std::optional<Json> rojo_server_read(std::uint16_t port, std::string_view body, std::string_view content_type);

// Sets each server's "clients": the pids of at least 1 connected to its port, each once, in the
// order the connections list them.
void rojo_clients_fill(Json& servers, const std::vector<RojoConnection>& connections);

// {"autoReconnect": …} from a settings file's text; nothing unless it is a JSON object holding
// "Rojo_autoReconnect". A value that is not a boolean reads as false.
std::optional<Json> rojo_plugin_settings_value(std::string_view text);

// The reply of the status command.
Json rojo_status_reply(Json servers, const std::vector<std::uint16_t>& ports, Json settings, std::string chord);

struct RojoTogglePayload {
    std::int64_t window = 0;  // 0: none
    std::int64_t pid = 0;
    std::uint16_t port = 0;   // 0: none
    bool want_connected = true;
};

RojoTogglePayload rojo_toggle_payload_read(const Json& payload);

// Whether the process `pid` (at least 1) holds a connection to `port`.
bool rojo_connected(const std::vector<RojoConnection>& connections, std::uint16_t port, std::int64_t pid);

inline constexpr std::string_view rojo_nothing_to_act_on = "no Studio window and Rojo server to act on";
inline constexpr std::string_view rojo_no_chord =
    "No Rojo shortcut is set in Corvanta, so Studio was only brought forward.";
inline constexpr std::string_view rojo_window_gone = "That Studio window has gone.";
inline constexpr std::string_view rojo_dialog_in_front =
    "Studio has a dialog in front of the place \u2014 an autosave prompt, or a settings window. A plugin shortcut "
    "does not fire while one is open.";
inline constexpr std::string_view rojo_not_in_front = "Studio would not come to the front, so nothing was typed.";

// {"ok": false, "error": text}
Json rojo_toggle_failed(std::string_view text);

// The reply when the wanted state did not show before the deadline.
Json rojo_toggle_unseen(std::string_view chord, bool want_connected);

Json rojo_toggle_reached(std::string_view chord, std::uint16_t port, bool connected);

}  // namespace corvanta::core

// The voice-control status the dashboard reads, in its two shapes: built from the running record,
// or, before there is one, from the setting and the stored credential alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/discord/tokens.hpp"

namespace corvanta::core {

inline constexpr std::uint16_t k_mute_port = 7900;

// The setting `discordClientId` trimmed of Unicode white space; anything but a string is "".
std::string discord_client_id_setting(const Json* value);

// What the running record knows; read under its locks by the caller.
struct DiscordLiveView {
    bool serving = false;
    std::string client_id;
    bool connected = false;
    std::optional<bool> muted;
    bool holding = false;
    std::string user;
    std::string error;
};

// Members in the dashboard's order.
Json discord_status_from_record(const DiscordLiveView& live, const DiscordTokens& stored, bool storage);
Json discord_status_from_setting(std::string_view client_id, const DiscordTokens& stored, bool storage);

}  // namespace corvanta::core

// One connected copy of the Studio plugin as the link knows it: what its hello says, and the view
// of it that the pages and the output store see (its place's edit name, its role).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::int64_t studio_protocol = 2;
inline constexpr std::size_t studio_place_name_limit = 1024;

struct StudioSessionInfo {
    std::string id;
    std::string place;
    std::string peer = "edit";
    std::int64_t place_id = 0;
    std::int64_t game_id = 0;
    std::string build;
    std::string run = "edit";
    std::optional<Json> caps;
    std::uint64_t since = 0;
    std::uint64_t last_seen = 0;
};

// "server" or "client" when the body's "peer" is exactly that text, else "edit".
std::string hello_peer_read(const Json& body);

// The session fields a hello gives (id and times left to the caller), or nothing when the body
// is no object or its "protocol" is not the integer 2.
std::optional<StudioSessionInfo> hello_read(const Json& body);

// At most 1,024 bytes, cut back to a character boundary.
std::string place_name_cut(std::string name);

// Where each session of a snapshot shows: its place's edit name, and a client's number.
struct SessionPlacing {
    std::string place;
    std::optional<std::uint64_t> client;
};

// Aligned with `sessions`, which is the walk order of one snapshot.
std::vector<SessionPlacing> session_place_index(const std::vector<const StudioSessionInfo*>& sessions);

// {id, place, peer, role, placeId, gameId, build, run, caps, since, lastSeen}
Json session_json(const StudioSessionInfo& session, const SessionPlacing& placing);

// Every session's view, in the order given.
Json sessions_json(const std::vector<const StudioSessionInfo*>& sessions);

}  // namespace corvanta::core

// Reading a plugin's hello leniently, and naming the sessions of a playtest after their edit
// session: only the edit DataModel knows the place's name, and clients differ only by number.
#include "core/studio/session.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "core/base/json_number.hpp"

namespace corvanta::core {

namespace {

// Absent and non-string members give the same empty answer, so each caller picks its own default
// with `value_or` or by comparing.
std::optional<std::string> text_of(const Json& body, const char* key) {
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A missing id, or one that `json_int64` cannot read, becomes 0, which `session_place_index` takes
// as an unknown place.
std::int64_t id_of(const Json& body, const char* key) {
    const auto found = body.find(key);
    return found == body.end() ? 0 : json_int64(*found).value_or(0);
}

}  // namespace

std::string hello_peer_read(const Json& body) {
    if (body.is_object()) {
        const auto peer = text_of(body, "peer");
        // An empty optional equals neither text, so a missing or non-string "peer" falls through
        // to "edit" along with unknown words.
        if (peer == "server" || peer == "client")
            return *peer;
    }
    return "edit";
}

std::optional<StudioSessionInfo> hello_read(const Json& body) {
    if (!body.is_object())
        return std::nullopt;
    const auto protocol = body.find("protocol");
    // `json_int64` gives an optional, and an empty one is unequal to 2, so this one test refuses
    // both another version and a value that is no integer.
    if (protocol == body.end() || json_int64(*protocol) != studio_protocol)
        return std::nullopt;
    StudioSessionInfo session;
    session.place = place_name_cut(text_of(body, "place").value_or(""));
    session.peer = hello_peer_read(body);
    session.place_id = id_of(body, "placeId");
    session.game_id = id_of(body, "gameId");
    session.build = text_of(body, "build").value_or("");
    session.run = text_of(body, "run").value_or("edit");
    return session;
}

std::string place_name_cut(std::string name) {
    if (name.size() <= studio_place_name_limit)
        return name;
    // The string is longer than the limit here, so `name[end]` exists. With a three-byte character
    // at bytes 1022 to 1024, `end` starts on a continuation byte, steps back to 1022 and the whole
    // character is dropped.
    std::size_t end = studio_place_name_limit;
    // Back over continuation bytes to the start of the character the limit falls in.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    name.resize(end);
    return name;
}

std::vector<SessionPlacing> session_place_index(const std::vector<const StudioSessionInfo*>& sessions) {
    std::map<std::int64_t, std::string> edit_places;
    for (const StudioSessionInfo* session : sessions) {
        // Id 0 is left out because sessions with unknown places would otherwise all borrow one
        // name. When two edit sessions share a place id, the later one in the list wins.
        if (session->peer == "edit" && session->place_id != 0 && !session->place.empty())
            edit_places[session->place_id] = session->place;
    }

    // Positions are sorted rather than the sessions, so the result can stay aligned with the
    // input.
    std::vector<std::size_t> clients;
    for (std::size_t at = 0; at < sessions.size(); ++at) {
        if (sessions[at]->peer == "client")
            clients.push_back(at);
    }
    // Numbers follow connection time, with the id settling ties, so the order of the snapshot does
    // not decide them.
    std::sort(clients.begin(), clients.end(), [&sessions](std::size_t a, std::size_t b) {
        if (sessions[a]->since != sessions[b]->since)
            return sessions[a]->since < sessions[b]->since;
        return sessions[a]->id < sessions[b]->id;
    });

    std::vector<SessionPlacing> placings(sessions.size());
    // Each place counts from 1, since a new map entry starts at 0. Clients of places 7, 9, 7 in
    // time order become 1, 1, 2.
    std::map<std::int64_t, std::uint64_t> counters;
    for (std::size_t at : clients)
        placings[at].client = ++counters[sessions[at]->place_id];
    for (std::size_t at = 0; at < sessions.size(); ++at) {
        const auto edit = edit_places.find(sessions[at]->place_id);
        // Without a named edit session for its place, a session keeps the name from its own hello.
        placings[at].place = edit != edit_places.end() ? edit->second : sessions[at]->place;
    }
    return placings;
}

Json session_json(const StudioSessionInfo& session, const SessionPlacing& placing) {
    // A client numbered 2 becomes "client-2"; one without a number stays "client", and "peer"
    // keeps the plain word either way.
    const std::string role = session.peer == "client" && placing.client
                                 ? "client-" + std::to_string(*placing.client)
                                 : session.peer;
    return Json{{"id", session.id},
                {"place", placing.place},
                {"peer", session.peer},
                {"role", role},
                {"placeId", session.place_id},
                {"gameId", session.game_id},
                {"build", session.build},
                {"run", session.run},
                {"caps", session.caps.value_or(Json())},
                {"since", session.since},
                {"lastSeen", session.last_seen}};
}

// Placing needs the whole list at once, because names and numbers come from comparing sessions
// with each other.
Json sessions_json(const std::vector<const StudioSessionInfo*>& sessions) {
    const std::vector<SessionPlacing> placings = session_place_index(sessions);
    Json views = Json::array();
    for (std::size_t at = 0; at < sessions.size(); ++at)
        views.push_back(session_json(*sessions[at], placings[at]));
    return views;
}

}  // namespace corvanta::core

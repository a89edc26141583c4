/*
 * Decides from plain text whether a mute request is acceptable and words the answers. A request
 * target is cut at its first "?" by request_path and request_query, and the query then goes to
 * unmute_forced and mute_presented_token, which share one splitter. Nothing is percent-decoded, so
 * comparisons are made on the bytes as received. The functions keep no state; the views that the
 * two cutters return point into the caller's target, which must outlive them.
 */
#include "core/discord/mute_rules.hpp"

#include <fmt/format.h>


namespace corvanta::core {

std::string mute_token_refusal(std::string_view token_path) {
    return fmt::format("This endpoint needs the token in {}.", token_path);
}

std::string mute_port_taken(std::uint16_t port, std::string_view reason) {
    return fmt::format("Port {} is taken, so the mute endpoint could not start ({}). The usual cause is the old "
                       "discord_mute.py helper still running — stop it and its autostart entry, and this takes over.",
                       port, reason);
}

std::string_view request_query(std::string_view target) {
    const auto mark = target.find('?');
    // The npos case needs its own answer: npos + 1 wraps to 0, and the whole target would come
    // back as the query.
    return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

// Without a "?" the count is npos, which takes the whole target.
std::string_view request_path(std::string_view target) { return target.substr(0, target.find('?')); }

namespace {

// Calls `visit` for each piece between "&" signs, in order and with empty pieces included: "a&&b"
// gives "a", "" and "b", and an empty query gives one empty piece.
template <typename Visit>
void query_parts(std::string_view query, Visit visit) {
    for (;;) {
        const auto amp = query.find('&');
        visit(query.substr(0, amp));
        if (amp == std::string_view::npos)
            return;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

// One matching part is enough and a later one cannot undo it: "force=1&force=no" is forced. A bare
// "force" or "force=TRUE" does not count.
bool unmute_forced(std::string_view query) {
    bool forced = false;
    query_parts(query, [&](std::string_view part) {
        const auto equals = part.find('=');
        if (equals == std::string_view::npos || part.substr(0, equals) != "force")
            return;
        const std::string_view value = part.substr(equals + 1);
        forced = forced || value == "true" || value == "yes" || value == "1";
    });
    return forced;
}

// Compares the whole header, so a missing Host, one without the port, or another name that
// resolves to this machine is refused.
bool mute_host_allowed(std::optional<std::string_view> host, std::uint16_t port) {
    if (!host)
        return false;
    const std::string with_port = fmt::format(":{}", port);
    return *host == "127.0.0.1" + with_port || *host == "localhost" + with_port;
}

std::optional<std::string> mute_presented_token(std::optional<std::string_view> authorization,
                                                std::string_view query) {
    if (authorization) {
        constexpr std::string_view bearer = "Bearer ";
        // The size must exceed the prefix, so "Bearer " with nothing after it falls through to the
        // query, as does any other scheme or spelling.
        if (authorization->size() > bearer.size() && authorization->substr(0, bearer.size()) == bearer)
            return std::string(authorization->substr(bearer.size()));
    }
    std::optional<std::string> found;
    query_parts(query, [&](std::string_view part) {
        // The first `token=` part wins. 6 is the length of "token=", and a part with nothing after
        // it yields an empty string rather than no token.
        if (!found && part.starts_with("token="))
            found = std::string(part.substr(6));
    });
    return found;
}

std::string mute_reply(bool muted, bool was_muted) {
    Json body = Json::object();
    body["muted"] = muted;
    body["was_muted"] = was_muted;
    return body.dump();
}

std::string mute_error_reply(std::string_view message) {
    Json body = Json::object();
    body["error"] = std::string(message);
    // The message may hold bytes that are not UTF-8, which a plain dump would throw on. The other
    // two replies carry only booleans and need no such handling.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string mute_status_reply(bool connected, bool muted, bool holding, bool restore_to) {
    Json body = Json::object();
    body["connected"] = connected;
    body["muted"] = muted;
    body["holding"] = holding;
    body["restore_to"] = restore_to;
    return body.dump();
}

}  // namespace corvanta::core

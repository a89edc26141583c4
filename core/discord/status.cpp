/*
 * Assembles the status object for the dashboard. Both public builders go through status_build, so
 * the two shapes have the same members in the same order. The secret and the tokens never enter
 * the object; only whether they are present does.
 */
#include "core/discord/status.hpp"

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

Json status_build(bool serving, const std::string& client_id, const DiscordTokens& stored, bool connected,
                  const std::optional<bool>& muted, bool holding, const std::string& user, const std::string& error,
                  bool storage) {
    const bool has_client_id = !client_id.empty();
    const bool has_secret = !stored.secret.empty();
    Json status = Json::object();
    status["serving"] = serving;
    status["port"] = k_mute_port;
    status["configured"] = has_client_id && has_secret;
    status["clientId"] = client_id;
    status["hasClientId"] = has_client_id;
    status["hasSecret"] = has_secret;
    // Judged by the refresh token, not the access token, so an expired access token does not make
    // the user look unauthorised.
    status["authorized"] = !stored.refresh.empty();
    status["connected"] = connected;
    // Null means the mute state is not known, which differs from false.
    status["muted"] = muted ? Json(*muted) : Json();
    status["holding"] = holding;
    status["user"] = user;
    status["error"] = error;
    status["storage"] = storage;
    return status;
}

}  // namespace

std::string discord_client_id_setting(const Json* value) {
    if (value == nullptr || !value->is_string())
        return {};
    // Copied into a string because the trimmed text is a view into `value`.
    return std::string(unicode_trim(value->get_ref<const std::string&>()));
}

Json discord_status_from_record(const DiscordLiveView& live, const DiscordTokens& stored, bool storage) {
    return status_build(live.serving, live.client_id, stored, live.connected, live.muted, live.holding, live.user,
                        live.error, storage);
}

Json discord_status_from_setting(std::string_view client_id, const DiscordTokens& stored, bool storage) {
    // Without a record nothing is serving or connected, and the mute state is unknown rather than
    // off.
    return status_build(false, std::string(client_id), stored, false, std::nullopt, false, "", "", storage);
}

}  // namespace corvanta::core

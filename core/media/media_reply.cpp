/*
 * Builds the JSON object that answers a media command, where `ok` tells the reader whether to look
 * for `media` or for `code` and `error`.
 */
#include "core/media/media_reply.hpp"

namespace corvanta::core {

Json media_failure(std::string_view code, std::string_view message) {
    Json reply = Json::object();
    reply["ok"] = false;
    reply["code"] = code;
    reply["error"] = message;
    return reply;
}

Json media_failure(const MediaFailure& failure) { return media_failure(failure.code, failure.message); }

Json media_success(Json media) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["media"] = std::move(media);
    return reply;
}

}  // namespace corvanta::core

/*
 * Builds the bodies sent to the Discord client and interprets what comes back. A caller makes a
 * nonce, puts it into a request body, and passes each received body with the same nonce to
 * ipc_reply_kind; a refusal then goes to ipc_refusal_text and an answer to ipc_reply_data. The
 * handshake body has no nonce, so its answer is judged by ipc_handshake_answer alone. The last two
 * functions work out where the client's socket may be.
 */
#include "core/discord/request.hpp"

#include <fmt/format.h>

#include "core/base/json_number.hpp"

namespace corvanta::core {

namespace {

// Reads data.message and falls back to a fixed phrase when a level is missing or has the wrong
// type, so a failure sentence can be built from any reply.
std::string message_of(const Json& reply) {
    if (reply.is_object()) {
        const auto data = reply.find("data");
        if (data != reply.end() && data->is_object()) {
            const auto message = data->find("message");
            if (message != data->end() && message->is_string())
                return message->get<std::string>();
        }
    }
    return "no reason given";
}

bool refused(const Json& body) {
    if (!body.is_object())
        return false;
    const auto evt = body.find("evt");
    return evt != body.end() && evt->is_string() && evt->get<std::string>() == "ERROR";
}

}  // namespace

// 255 and 7 give "ff-7". The counter keeps nonces apart even when the random part stays the same.
std::string ipc_nonce(std::uint64_t random, std::uint64_t counter) { return fmt::format("{:x}-{}", random, counter); }

Json ipc_request_body(std::string_view cmd, const Json& args, std::string_view nonce) {
    Json body = Json::object();
    body["cmd"] = std::string(cmd);
    body["args"] = args;
    body["nonce"] = std::string(nonce);
    return body;
}

Json ipc_handshake_body(std::string_view client_id) {
    Json body = Json::object();
    body["v"] = 1;
    body["client_id"] = std::string(client_id);
    return body;
}

ReplyKind ipc_reply_kind(const Json& body, std::string_view nonce) {
    if (!body.is_object())
        return ReplyKind::Other;
    const auto found = body.find("nonce");
    // The nonce is settled before `evt` is looked at, so an error that belongs to another request
    // is Other and not our refusal.
    if (found == body.end() || !found->is_string() || found->get_ref<const std::string&>() != nonce)
        return ReplyKind::Other;
    return refused(body) ? ReplyKind::Refused : ReplyKind::Answered;
}

std::string ipc_refusal_text(std::string_view cmd, const Json& reply) {
    // Stays 0 when the reply has no `data` object or no code can be read from it.
    std::int64_t code = 0;
    if (reply.is_object()) {
        const auto data = reply.find("data");
        if (data != reply.end() && data->is_object())
            code = json_int64_at(*data, "code").value_or(0);
    }
    return fmt::format("Discord refused {}: {} (code {})", cmd, message_of(reply), code);
}

Json ipc_reply_data(const Json& reply) {
    // `find` on a value that is not an object gives end(), so such a reply also yields null.
    const auto data = reply.find("data");
    return data == reply.end() ? Json() : *data;
}

Result<std::string> ipc_handshake_answer(const Json& answer) {
    // Only an "ERROR" event fails. An answer without a readable user name still succeeds with "",
    // so callers must not take an empty name for a refusal.
    if (refused(answer))
        return fail(fmt::format("Discord refused the handshake: {} — check the client id", message_of(answer)));
    if (!answer.is_object())
        return std::string();
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return std::string();
    const auto user = data->find("user");
    if (user == data->end() || !user->is_object())
        return std::string();
    const auto name = user->find("username");
    if (name == user->end() || !name->is_string())
        return std::string();
    return name->get<std::string>();
}

std::string ipc_request_timeout_text(std::string_view cmd, std::uint64_t seconds) {
    return fmt::format("{} timed out after {}s", cmd, seconds);
}

std::string ipc_no_pipe_text(std::string_view last_failure) {
    return fmt::format("No Discord IPC pipe answered. Is the Discord desktop client running? The browser version "
                       "has no pipe. ({})",
                       last_failure);
}

// The folder is the outer loop, so all ten numbers in one folder come before the next folder: 30
// paths, the eleventh being app/com.discordapp.Discord/discord-ipc-0 under `base`.
std::vector<std::filesystem::path> ipc_pipe_paths(const std::filesystem::path& base) {
    std::vector<std::filesystem::path> paths;
    for (const std::filesystem::path& folder :
         {base, base / "app" / "com.discordapp.Discord", base / "snap.discord"})
        for (int number = 0; number < 10; ++number)
            paths.push_back(folder / fmt::format("discord-ipc-{}", number));
    return paths;
}

// An empty candidate counts as unset and is passed over, so a caller can hand in "" for a missing
// variable and keep the order.
std::filesystem::path ipc_pipe_base(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates)
        if (!candidate.empty())
            return candidate;
    return "/tmp";
}

}  // namespace corvanta::core

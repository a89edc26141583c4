// Rules only; the waiting itself is the dashboard's.
#include "core/mcp/bridge_forward.hpp"

#include <algorithm>

namespace corvanta::core {

using namespace std::chrono_literals;

// Shapes the exchange with the page as pure functions over JSON: the wait allowed for a verb, the
// event sent, the answer built from the reply, and the id that pairs a reply with its request. The
// rid put in by bridge_request_event is the key bridge_reply_rid looks for in the payload coming
// back. Malformed input yields a default or nothing instead of an error.
std::chrono::seconds bridge_page_wait(std::string_view verb, const Json& args) {
    if (verb == "launch" || verb == "scenario")
        return 1800s;
    if (verb != "wait")
        return 30s;
    if (!args.is_object())
        return 125s;
    auto found = args.find("timeout_s");
    if (found == args.end())
        return 125s;
    // Zero stands for unusable, so a timeout_s of 0, -3, 2.5 or "60" ends at the 125 s default.
    std::uint64_t seconds = 0;
    if (found->is_number_unsigned())
        seconds = found->get<std::uint64_t>();
    else if (found->is_number_integer() && found->get<std::int64_t>() > 0)
        seconds = static_cast<std::uint64_t>(found->get<std::int64_t>());
    if (seconds == 0)
        return 125s;
    // Capping before the addition and the signed conversion keeps huge values from overflowing:
    // 120 gives 125 s and 900 gives 605 s.
    return std::chrono::seconds(std::min<std::uint64_t>(seconds, 600) + 5);
}

Json bridge_request_event(std::uint64_t rid, std::string_view verb, const Json& args) {
    Json event = Json::object();
    event["rid"] = rid;
    event["cmd"] = std::string(verb);
    event["args"] = args;
    return event;
}

Json bridge_page_answer(const Json& reply) {
    Json answer = Json::object();
    // These stay null for a reply that is not an object, which then becomes ok false with null
    // data and error.
    const Json* ok = nullptr;
    const Json* data = nullptr;
    const Json* error = nullptr;
    if (reply.is_object()) {
        if (auto found = reply.find("ok"); found != reply.end())
            ok = &*found;
        if (auto found = reply.find("data"); found != reply.end())
            data = &*found;
        if (auto found = reply.find("error"); found != reply.end())
            error = &*found;
    }
    // The type check comes first because get<bool> throws on a value that is not a boolean.
    answer["ok"] = ok && ok->is_boolean() && ok->get<bool>();
    answer["data"] = data ? *data : Json(nullptr);
    answer["error"] = error ? *error : Json(nullptr);
    return answer;
}

Json bridge_failure(std::string_view error) {
    Json answer = Json::object();
    answer["ok"] = false;
    answer["error"] = std::string(error);
    return answer;
}

std::optional<std::uint64_t> bridge_reply_rid(const Json& payload) {
    if (!payload.is_object())
        return std::nullopt;
    auto rid = payload.find("rid");
    if (rid == payload.end())
        return std::nullopt;
    if (rid->is_number_unsigned())
        return rid->get<std::uint64_t>();
    // A non-negative id may be stored as a signed number when the JSON was built from a signed
    // integer, so both forms are accepted.
    if (rid->is_number_integer() && rid->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(rid->get<std::int64_t>());
    return std::nullopt;
}

}  // namespace corvanta::core

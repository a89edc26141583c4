// The link's lines are compact JSON with their keys in a fixed order, so both sides can compare them as text.
#include "core/media/helper_lines.hpp"

#include "core/base/json_depth.hpp"

namespace corvanta::core {

std::string media_start_failure_text(std::string_view reason) {
    return "the media helper would not start: " + std::string(reason);
}

std::string media_request_line(std::uint64_t id, std::string_view name, const Json& value) {
    Json request = Json::object();
    request["id"] = id;
    request["name"] = name;
    request["value"] = value;
    // Text from outside may hold bytes that are not UTF-8; they must not stop the line.
    std::string line = request.dump(-1, ' ', false, Json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

std::optional<std::uint64_t> media_line_id(const Json& line) {
    if (!line.is_object())
        return std::nullopt;
    auto id = line.find("id");
    if (id == line.end())
        return std::nullopt;
    if (id->is_number_unsigned())
        return id->get<std::uint64_t>();
    if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(id->get<std::int64_t>());
    return std::nullopt;
}

MediaLine media_line_classify(std::string_view line) {
    // Nesting past the limit would exhaust the parser's stack before it could refuse the line.
    if (json_depth(line) > json_depth_limit)
        return MediaIgnoredLine{};
    Json value = Json::parse(line, nullptr, false);
    if (value.is_discarded())
        return MediaIgnoredLine{};
    if (auto id = media_line_id(value))
        return MediaAnswerLine{*id, std::move(value)};
    return MediaStateLine{std::move(value)};
}

Json media_state_reply(const Json& last_state) {
    if (!last_state.is_null())
        return last_state;
    Json reply = Json::object();
    reply["available"] = false;
    reply["reason"] = media_nothing_playing_text;
    return reply;
}

Json media_no_session_reply() {
    Json reply = Json::object();
    reply["available"] = false;
    reply["reason"] = media_no_session_text;
    return reply;
}

Json media_failure_reply(std::string_view error) {
    Json reply = Json::object();
    reply["ok"] = false;
    reply["error"] = error;
    return reply;
}

}  // namespace corvanta::core

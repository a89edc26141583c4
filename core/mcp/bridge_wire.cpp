// The bridge's texts are built and read here so that both ends agree byte for byte.
#include "core/mcp/bridge_wire.hpp"

#include <limits>

namespace corvanta::core {

// Writes and reads the two texts of the bridge: the file that announces endpoint and token, and
// the request line that carries the token back. bridge_file_read takes in what bridge_file_text
// wrote, and bridge_request_read takes the parsed form of what bridge_request_line wrote. The
// readers replace fields of the wrong type with defaults, and the last two functions put the id on
// answers.
std::string bridge_file_text(std::string_view endpoint, std::string_view token, std::int64_t pid) {
    Json file = Json::object();
    file["protocol"] = 1;
    file["endpoint"] = std::string(endpoint);
    file["token"] = std::string(token);
    file["pid"] = pid;
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return file.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<BridgeEndpoint> bridge_file_read(std::string_view text, std::string_view default_endpoint) {
    // The false argument turns parse exceptions off, so bad text arrives as a discarded value.
    Json file = Json::parse(text, nullptr, false);
    // Both keys must be known to exist before the lookups below, since operator[] on a mutable
    // object would insert a missing one.
    if (file.is_discarded() || !file.is_object() || !file.contains("endpoint") || !file.contains("token"))
        return std::nullopt;
    const Json& endpoint = file["endpoint"];
    const Json& token = file["token"];
    return BridgeEndpoint{endpoint.is_string() ? endpoint.get<std::string>() : std::string(default_endpoint),
                          token.is_string() ? token.get<std::string>() : std::string()};
}

std::string bridge_request_line(const BridgeCall& call, std::string_view token) {
    Json request = Json::object();
    request["id"] = 1;
    request["token"] = std::string(token);
    request["cmd"] = call.verb;
    request["args"] = call.params;
    // Compact output escapes line feeds inside strings, so the one appended here is the only one
    // and marks the end of the request.
    return request.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

BridgeRequest bridge_request_read(const Json& request) {
    BridgeRequest read;
    if (!request.is_object())
        return read;
    if (auto id = request.find("id"); id != request.end()) {
        if (id->is_number_unsigned()) {
            auto value = id->get<std::uint64_t>();
            // A larger value would turn negative in the cast; the id stays 0 instead.
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                read.id = static_cast<std::int64_t>(value);
        } else if (id->is_number_integer()) {
            read.id = id->get<std::int64_t>();
        }
    }
    if (auto token = request.find("token"); token != request.end() && token->is_string())
        read.token = token->get<std::string>();
    if (auto cmd = request.find("cmd"); cmd != request.end() && cmd->is_string())
        read.verb = cmd->get<std::string>();
    if (auto args = request.find("args"); args != request.end())
        read.args = *args;
    return read;
}

void bridge_answer_id_set(Json& answer, std::int64_t id) {
    // Indexing an array or a string by key would throw, so other answers are left as they are.
    if (answer.is_object())
        answer["id"] = id;
}

Json bridge_refusal(std::int64_t id, std::string_view error) {
    Json answer = Json::object();
    answer["id"] = id;
    answer["ok"] = false;
    answer["error"] = std::string(error);
    return answer;
}

}  // namespace corvanta::core

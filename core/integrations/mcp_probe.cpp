/*
 * Holds the parts of a server check that need no process or connection: the time limit, the kind
 * of server, variable expansion, the messages to send and the shape of the answer. The requests
 * are built as JSON and mcp_message_line turns each into one line to send. What comes back is
 * gathered in a ProbeOutcome, which probe_result_json turns into the reply. Nothing is kept
 * between calls.
 */
#include "core/integrations/mcp_probe.hpp"

#include <limits>

#include "core/base/product.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

int probe_time_limit(std::optional<std::uint64_t> timeout_s) {
    if (!timeout_s || *timeout_s == 0)
        return probe_default_seconds;
    // Compared as 64-bit before the cast, because a huge number cast to int first could come out
    // small or negative.
    if (*timeout_s > static_cast<std::uint64_t>(probe_longest_seconds))
        return probe_longest_seconds;
    return static_cast<int>(*timeout_s);
}

ProbeChoice probe_kind(const Json& entry) {
    const bool object = entry.is_object();
    const auto type = object ? entry.find("type") : entry.end();
    // A string type decides alone, even when the entry also has a url. An unrecognised one is
    // handed back as text so that the message can name it.
    if (object && type != entry.end() && type->is_string()) {
        const std::string& text = type->get_ref<const std::string&>();
        if (text == "stdio")
            return {ProbeKind::Stdio, text};
        if (text == "http" || text == "sse" || text == "http-sse")
            return {ProbeKind::Http, text};
        return {ProbeKind::Unknown, text};
    }
    if (object && entry.contains("url"))
        return {ProbeKind::Http, {}};
    // Everything without a usable type or a url is taken as stdio, including an entry that is not
    // an object.
    return {ProbeKind::Stdio, {}};
}

// Replaces ${NAME} and ${NAME:-default}. A stored key comes first, then the environment, then the
// default. Inserted values are not scanned again, so a secret that contains "${" goes through
// unchanged.
std::string mcp_vars_expand(std::string_view text, const McpKeyMap& keys, const EnvironmentLookup& environment) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '$' && at + 1 < text.size() && text[at + 1] == '{') {
            // The first "}" ends the reference, so a default cannot contain one. Without any "}"
            // the "$" is copied like other text.
            const std::size_t close = text.find('}', at + 2);
            if (close != std::string_view::npos) {
                // For "a${K:-d}", at is 1 and close is 7, which gives the four characters "K:-d".
                // The split at 1 makes the name "K" and the default "d", and reading goes on at 8.
                const std::string_view reference = text.substr(at + 2, close - at - 2);
                const std::size_t split = reference.find(":-");
                const std::string name(split == std::string_view::npos ? reference : reference.substr(0, split));
                std::optional<std::string> value;
                if (auto stored = keys.find(name); stored != keys.end())
                    value = stored->second;
                else if (environment)
                    value = environment(name);
                // Only a name that was not found takes the default. A variable that is set but
                // empty counts as found.
                if (!value && split != std::string_view::npos)
                    value = std::string(reference.substr(split + 2));
                if (value)
                    out += *value;
                else
                    out.append(text.substr(at, close - at + 1));
                at = close + 1;
                continue;
            }
        }
        // Whole characters are copied, so a "$" is never found inside one.
        const std::size_t length = utf8_step(text, at).length;
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

std::string jsonrpc_error_text(const Json& error) {
    if (!error.is_object())
        return "no message";
    const auto message = error.find("message");
    std::string text = message != error.end() && message->is_string() ? message->get<std::string>() : "no message";
    const auto code = error.find("code");
    if (code == error.end())
        return text;
    // is_number_integer() is true for unsigned numbers too, so the second test leaves just the
    // signed ones here. An error with code -32601 and message "Method not found" becomes "Method
    // not found (-32601)".
    if (code->is_number_integer() && !code->is_number_unsigned())
        return text + " (" + std::to_string(code->get<std::int64_t>()) + ")";
    // A code beyond the signed 64-bit range is left out, as is one that is not an integer; the
    // message is returned alone.
    if (code->is_number_unsigned() &&
        code->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return text + " (" + std::to_string(code->get<std::uint64_t>()) + ")";
    return text;
}

Json mcp_initialize_request() {
    Json client = Json::object();
    client["name"] = "corvanta";
    client["version"] = product_version;
    Json params = Json::object();
    params["protocolVersion"] = "2025-06-18";
    params["capabilities"] = Json::object();
    params["clientInfo"] = std::move(client);
    Json request = Json::object();
    request["jsonrpc"] = "2.0";
    // mcp_tools_request uses id 2, so the two answers can be told apart.
    request["id"] = 1;
    request["method"] = "initialize";
    request["params"] = std::move(params);
    return request;
}

// Has no id because it is a notification, and so no answer must be awaited. In the MCP handshake
// it follows the server's answer to initialize.
Json mcp_initialized_notification() {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = "notifications/initialized";
    return message;
}

Json mcp_tools_request() {
    Json request = Json::object();
    request["jsonrpc"] = "2.0";
    request["id"] = 2;
    request["method"] = "tools/list";
    request["params"] = Json::object();
    return request;
}

std::string mcp_message_line(const Json& message) {
    // Indent -1 gives compact output, and line breaks inside strings are escaped, so the final
    // "\n" is the only one and marks the end of the message. Bytes that are not UTF-8 are replaced
    // instead of throwing.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

ProbeOutcome probe_failed(std::string error, std::string stderr_text) {
    ProbeOutcome outcome;
    outcome.state = "failed";
    outcome.error = std::move(error);
    outcome.stderr_text = std::move(stderr_text);
    return outcome;
}

ProbeOutcome probe_timed_out(std::string error, std::string stderr_text) {
    // A timeout is a failure with another state, so both carry the same fields.
    ProbeOutcome outcome = probe_failed(std::move(error), std::move(stderr_text));
    outcome.state = "timeout";
    return outcome;
}

// Takes what is there and leaves the rest of the outcome untouched. An answer of the wrong shape
// is no error here, and a name is kept even when the version is missing.
void probe_server_info_take(ProbeOutcome& outcome, const Json& answer) {
    if (!answer.is_object())
        return;
    const auto result = answer.find("result");
    if (result == answer.end() || !result->is_object())
        return;
    const auto info = result->find("serverInfo");
    if (info == result->end() || !info->is_object())
        return;
    if (const auto name = info->find("name"); name != info->end() && name->is_string())
        outcome.server_name = name->get<std::string>();
    if (const auto version = info->find("version"); version != info->end() && version->is_string())
        outcome.server_version = version->get<std::string>();
}

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json probe_result_json(const ProbeOutcome& outcome, std::string_view name, std::string_view scope) {
    Json result = Json::object();
    result["state"] = outcome.state;
    result["ok"] = outcome.state == "ok";
    // Null means the tools were not counted, which differs from a count of 0.
    result["tools"] = outcome.tool_count ? Json(*outcome.tool_count) : Json(nullptr);
    result["toolNames"] = outcome.tool_names;
    result["serverName"] = text_or_null(outcome.server_name);
    result["serverVersion"] = text_or_null(outcome.server_version);
    result["error"] = text_or_null(outcome.error);
    result["stderr"] = outcome.stderr_text;
    result["ms"] = outcome.elapsed_ms;
    result["name"] = std::string(name);
    result["scope"] = std::string(scope);
    return result;
}

// For an answer given without a ProbeOutcome. It has just these three members, so a reader cannot
// count on name, scope or ms being there.
Json probe_early_answer(std::string_view error) {
    Json result = Json::object();
    result["state"] = "failed";
    result["ok"] = false;
    result["error"] = std::string(error);
    return result;
}

std::string probe_unknown_type_text(std::string_view type) {
    return "Corvanta does not know how to check a \"" + std::string(type) + "\" server.";
}

std::string probe_not_found_text(std::string_view name, std::string_view scope) {
    return "there is no \"" + std::string(name) + "\" in " + std::string(scope) + " scope any more.";
}

// An error that is not an object still gives a full sentence: "it refused the handshake: no
// message".
std::string probe_refused_text(const Json& error) { return "it refused the handshake: " + jsonrpc_error_text(error); }

std::string probe_unconfirmed_text(std::string_view project_file) {
    return "it comes from " + std::string(project_file) +
           ", shared with the repository; Corvanta starts it only after you confirm.";
}

}  // namespace corvanta::core

// Every failure of a tool call is a tool result with isError; the method table's only JSON-RPC
// error is the unknown method.
#include "core/mcp/methods.hpp"

#include <array>

#include "core/mcp/catalogue.hpp"
#include "core/mcp/route.hpp"

namespace corvanta::core {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view k_failure_prefix = "Corvanta error: ";
constexpr std::string_view k_plugin_refused = "the plugin refused and said nothing about why";
constexpr std::string_view k_default_mime = "image/jpeg";
// A client that asks for one of these gets it echoed back; any other request gets
// mcp_protocol_version.
constexpr std::array<std::string_view, 3> k_versions = {"2025-06-18", "2025-03-26", "2024-11-05"};

std::string json_text(const Json& value, int indent) {
    // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
    // would throw on it.
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Points into value, so the result lasts only as long as value does unchanged. An absent key gives
// a null pointer, but a key holding JSON null gives a pointer to that null, and callers treat the
// two differently.
const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

bool non_empty_string(const Json* value) { return value && value->is_string() && !value->get_ref<const std::string&>().empty(); }

Json initialize_result(const Json& params, std::string_view version) {
    // Starts from the server's own version and changes only on an exact match: "2024-11-05" is
    // echoed, while an unlisted or non-string version leaves "2025-06-18".
    std::string chosen(mcp_protocol_version);
    if (const Json* asked = member(params, "protocolVersion"); asked && asked->is_string()) {
        for (std::string_view known : k_versions) {
            if (asked->get_ref<const std::string&>() == known)
                chosen = known;
        }
    }
    Json result = Json::object();
    result["protocolVersion"] = chosen;
    result["capabilities"] = Json{{"tools", Json::object()}};
    result["serverInfo"] = Json{{"name", mcp_server_name}, {"version", version}};
    return result;
}

// Built-in tools come first, then those of plugins. A failure on either side only leaves its part
// out, so when the bridge does not answer the client still gets the built-in list and no error.
Json tools_list(const Result<Json>& plugins) {
    Json tools = Json::array();
    if (auto builtin = mcp_tools_builtin()) {
        for (auto& tool : *builtin)
            tools.push_back(std::move(tool));
    }
    if (plugins) {
        if (const Json* records = member(*plugins, "tools"); records && records->is_array()) {
            for (auto& entry : mcp_plugin_tools_map(*records))
                tools.push_back(std::move(entry));
        }
    }
    return Json{{"tools", std::move(tools)}};
}

Json failure_result(const std::string& failure) {
    return mcp_tool_result(Json(std::string(k_failure_prefix) + failure), true);
}

// Three outcomes: the exchange itself failed, the answer says ok, or it carries an error. Only a
// boolean true counts as ok; a missing ok or the number 1 takes the error path.
Json builtin_result(const Result<Json>& answer) {
    if (!answer)
        return failure_result(answer.error());
    const Json* ok = member(*answer, "ok");
    if (ok && ok->is_boolean() && ok->get<bool>()) {
        const Json* data = member(*answer, "data");
        return mcp_tool_result(data ? *data : Json(nullptr), false);
    }
    const Json* error = member(*answer, "error");
    return mcp_tool_result(error ? *error : Json(nullptr), true);
}

// Unlike built-in answers, the result is under "value", and an error that is not a string is
// replaced by a fixed sentence.
Json plugin_result(const Result<Json>& answer) {
    if (!answer)
        return failure_result(answer.error());
    const Json* ok = member(*answer, "ok");
    if (ok && ok->is_boolean() && ok->get<bool>()) {
        const Json* value = member(*answer, "value");
        return mcp_tool_result(value ? *value : Json(nullptr), false);
    }
    const Json* error = member(*answer, "error");
    return mcp_tool_result(error && error->is_string() ? *error : Json(std::string(k_plugin_refused)), true);
}

McpPlan bridge_plan(const Json& id, BridgeCall call, Json (*result)(const Result<Json>&)) {
    McpPlan plan;
    plan.kind = McpPlan::Kind::Bridge;
    plan.call = std::move(call);
    // finish runs after the bridge call, when the request may be gone, so it holds its own copy of
    // the id. It wraps failures in a success envelope too, as they are told through isError inside
    // the result.
    plan.finish = [id, result](Result<Json> outcome) { return mcp_success(id, result(outcome)); };
    return plan;
}

McpPlan tools_call(const Json& id, const Json& params) {
    const Json* name_value = member(params, "name");
    // A missing or non-string name becomes empty, matches no route and goes on to the plugins,
    // whose refusal comes back as a tool result.
    std::string name = name_value && name_value->is_string() ? name_value->get<std::string>() : std::string();
    const Json* given = member(params, "arguments");
    // Only absent arguments become an empty object; an explicit null is passed on as null.
    Json arguments = given ? *given : Json::object();

    // Built-in routes are tried first, so a plugin tool with a built-in's name cannot be reached
    // through this call.
    if (auto call = mcp_tool_route(name, arguments))
        return bridge_plan(id, std::move(*call), builtin_result);
    Json plugin_params = Json::object();
    plugin_params["name"] = name;
    plugin_params["arguments"] = std::move(arguments);
    return bridge_plan(id, BridgeCall{"plugin_tool", std::move(plugin_params), 200s}, plugin_result);
}

McpPlan reply_plan(Json reply) {
    McpPlan plan;
    plan.kind = McpPlan::Kind::Reply;
    plan.reply = std::move(reply);
    return plan;
}

}  // namespace

McpPlan mcp_request_plan(const Json& request, std::string_view version) {
    const Json* id_member = member(request, "id");
    // A missing id becomes null, which is what marks a notification below.
    Json id = id_member ? *id_member : Json(nullptr);
    const Json* method_member = member(request, "method");
    std::string method = method_member && method_member->is_string() ? method_member->get<std::string>() : std::string();
    const Json* params_member = member(request, "params");
    Json params = params_member ? *params_member : Json::object();

    // Stands before the null-id test, so a handshake is answered even when it carries no id.
    if (method == "initialize")
        return reply_plan(mcp_success(id, initialize_result(params, version)));
    // From here a message without an id gets no line written: it is either a well-formed
    // cancellation or nothing. A cancellation that does carry an id falls through to the
    // unknown-method error.
    if (id.is_null()) {
        const Json* cancelled = member(params, "requestId");
        if (method == "notifications/cancelled" && cancelled && (cancelled->is_string() || cancelled->is_number_integer())) {
            McpPlan plan;
            plan.kind = McpPlan::Kind::Cancel;
            plan.cancel = *cancelled;
            return plan;
        }
        return {};
    }
    if (method == "tools/list")
        return bridge_plan(id, BridgeCall{"plugin_tools", Json::object(), 5s}, tools_list);
    if (method == "tools/call")
        return tools_call(id, params);
    if (method == "ping")
        return reply_plan(mcp_success(id, Json::object()));
    // A missing or non-string method was read as empty text, so it ends here as well.
    return reply_plan(mcp_error(id, mcp_unknown_method, "unknown method: " + method));
}

Json mcp_tool_result(const Json& value, bool is_error) {
    std::optional<Json> image;
    const Json* text_of = &value;
    // Declared outside the block below because text_of may point at it until the text has been
    // written.
    Json without_image;
    // Errors skip the picture step, so an error value with an image member is written whole as
    // text.
    if (!is_error) {
        const Json* picture = member(value, "image");
        if (non_empty_string(picture)) {
            const Json* mime = member(value, "imageMime");
            Json item = Json::object();
            item["type"] = "image";
            item["data"] = *picture;
            item["mimeType"] = non_empty_string(mime) ? *mime : Json(std::string(k_default_mime));
            image = std::move(item);
            // Works on a copy, as value is const, and takes the picture out so that it is not
            // repeated in the text. {"image": "abc", "w": 3} gives a text item holding only w,
            // then an image item with "image/jpeg".
            without_image = value;
            without_image.erase("image");
            without_image.erase("imageMime");
            text_of = &without_image;
        }
    }
    Json text_item = Json::object();
    text_item["type"] = "text";
    // Dumping a string would add quotes and escapes, so strings are passed on unchanged. A null
    // value becomes the text "null".
    text_item["text"] = text_of->is_string() ? text_of->get<std::string>() : json_text(*text_of, 2);
    Json content = Json::array();
    content.push_back(std::move(text_item));
    if (image)
        content.push_back(std::move(*image));
    Json result = Json::object();
    result["content"] = std::move(content);
    result["isError"] = is_error;
    return result;
}

std::vector<Json> mcp_plugin_tools_map(const Json& records) {
    std::vector<Json> entries;
    if (!records.is_array())
        return entries;
    for (const Json& record : records) {
        const Json* name = member(record, "name");
        const Json* description = member(record, "description");
        if (!non_empty_string(name) || !non_empty_string(description))
            continue;
        Json entry = Json::object();
        entry["name"] = *name;
        entry["description"] = *description;
        const Json* schema = member(record, "inputSchema");
        // A record without a schema gets one that accepts any object. A schema that is present is
        // copied without a check.
        entry["inputSchema"] = schema ? *schema : Json{{"type", "object"}};
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace corvanta::core

// The fixed table of tools and verbs. Arguments travel unchecked: the page reports their problems
// in its own words, except the few values converted here.
#include "core/mcp/route.hpp"

#include <array>
#include <initializer_list>

namespace corvanta::core {

namespace {

using namespace std::chrono_literals;

// How a listed parameter's value is made.
enum class Fill {
    Copy,           // the argument as sent, or null
    StringOrEmpty,  // a string argument, else ""
    BoolOrFalse,    // a boolean argument, else false
    StringOrList,   // a string argument, else "list"
    Edit,           // always "edit"
    Server,         // always "server"
    Client,         // always "client"
    Plugin,         // always "plugin"
};

// A table entry that gives only a key, such as {"tile"}, is a plain Copy.
struct Param {
    std::string_view key;
    Fill fill = Fill::Copy;
};

struct Route {
    std::string_view tool;
    std::string_view verb;
    // An initializer_list does not own its elements. They live as long as the table because each
    // row is brace-initialised in place there; a Route built elsewhere and copied in would be left
    // pointing at a dead array.
    std::initializer_list<Param> params;
    // Applies to each row that names no time of its own; the wait verb replaces it in
    // mcp_tool_route.
    std::chrono::seconds timeout = 60s;
};

// The size must match the number of rows. One row too many does not compile, but one too few
// leaves a default Route at the end, whose empty tool name would match the empty name tools_call
// passes when a request has none.
const std::array<Route, 38>& routes() {
    static const std::array<Route, 38> table{{
        {"corvanta_projects", "projects", {{"filter", Fill::StringOrEmpty}}},
        {"corvanta_plan", "plan", {{"tiles"}, {"workspace"}, {"columns"}}},
        {"corvanta_doc", "doc", {{"path"}, {"project"}, {"tile"}, {"title"}, {"workspace"}}},
        {"corvanta_browse", "browse", {{"url"}, {"project"}, {"tile"}, {"title"}, {"workspace"}}},
        {"corvanta_plugin", "plugin", {{"plugin"}, {"tile"}, {"title"}, {"workspace"}}},
        {"corvanta_list", "list", {}},
        {"corvanta_send", "send", {{"tile"}, {"text"}, {"submit", Fill::BoolOrFalse}}},
        {"corvanta_read", "read", {{"tile"}, {"lines"}, {"face"}}},
        {"corvanta_studio", "studio", {{"tile"}, {"mode"}, {"players"}}},
        {"corvanta_rojo", "rojo", {{"tile"}, {"action"}}},
        {"corvanta_roblox_eval_edit", "eval", {{"tile"}, {"peer", Fill::Edit}, {"code"}, {"scope", Fill::Plugin}}},
        {"corvanta_roblox_eval_server", "eval", {{"tile"}, {"peer", Fill::Server}, {"code"}, {"scope"}}},
        {"corvanta_roblox_eval_client", "eval", {{"tile"}, {"peer", Fill::Client}, {"index"}, {"code"}, {"scope"}}},
        {"corvanta_roblox_key", "key", {{"tile"}, {"index"}, {"key"}, {"action"}, {"hold"}}},
        {"corvanta_roblox_mouse", "mouse", {{"tile"}, {"index"}, {"x"}, {"y"}, {"action"}, {"button"}, {"hold"}}},
        {"corvanta_roblox_text", "text", {{"tile"}, {"index"}, {"text"}}},
        {"corvanta_roblox_children", "children", {{"tile"}, {"path"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_get", "tree", {{"tile"}, {"path"}, {"properties"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_find", "search", {{"tile"}, {"path"}, {"class"}, {"name"}, {"tag"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_set", "setprop", {{"tile"}, {"path"}, {"properties"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_create", "create",
         {{"tile"}, {"class"}, {"parent"}, {"name"}, {"properties"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_delete", "destroy", {{"tile"}, {"path"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_scenario", "scenario", {{"tile"}, {"action"}, {"file"}, {"project"}, {"tiles"}}, 1800s},
        {"corvanta_roblox_script_read", "source", {{"tile"}, {"path"}, {"from"}, {"lines"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_script_list", "sources", {{"tile"}, {"path"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_script_grep", "codegrep",
         {{"tile"}, {"text"}, {"path"}, {"caseSensitive"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_script_write", "sourcewrite",
         {{"tile"}, {"path"}, {"source"}, {"confirm"}, {"peer"}, {"index"}}},
        {"corvanta_roblox_launch", "launch", {{"place"}, {"timeout_s"}}, 1800s},
        {"corvanta_roblox_close", "shut", {{"place"}, {"tile"}}},
        {"corvanta_roblox_logs", "logs", {{"tile"}, {"peer"}, {"index"}, {"lines"}, {"level"}, {"match"}}},
        {"corvanta_roblox_compare", "compare", {{"tile"}, {"before"}, {"after"}}},
        {"corvanta_roblox_capture", "capture", {{"tile"}, {"window"}, {"index"}, {"label"}, {"show"}}},
        {"corvanta_roblox_bridge", "bridge", {{"tile"}, {"peer"}, {"index"}, {"action"}}},
        {"corvanta_wait", "wait", {{"tiles"}, {"until"}, {"idle_s"}, {"timeout_s"}, {"lines"}}},
        {"corvanta_workspace", "workspace", {{"action"}, {"workspace"}, {"name"}}},
        {"corvanta_close", "close", {{"tile"}}},
        {"corvanta_plans", "plans", {{"action", Fill::StringOrList}, {"plan"}, {"values"}, {"workspace"}, {"columns"}}},
        {"corvanta_run", "run", {{"action"}, {"file"}, {"project"}, {"workspace"}}},
    }};
    return table;
}

// Each listed key gets some value, so the page sees the same set of keys for a tool whatever the
// agent sent. A value of the wrong type counts as absent for the typed fills: a submit of "yes"
// becomes false.
Json param_value(const Json& arguments, const Param& param) {
    Json value = mcp_arg_copy(arguments, param.key);
    switch (param.fill) {
    case Fill::Copy: return value;
    case Fill::StringOrEmpty: return value.is_string() ? value : Json("");
    case Fill::BoolOrFalse: return value.is_boolean() ? value : Json(false);
    case Fill::StringOrList: return value.is_string() ? value : Json("list");
    // The fixed fills ignore what the agent sent. Calling corvanta_roblox_eval_edit with a peer of
    // "server" still sends "edit", which is how three tools share the one eval verb.
    case Fill::Edit: return "edit";
    case Fill::Server: return "server";
    case Fill::Client: return "client";
    case Fill::Plugin: return "plugin";
    }
    // Reached only when fill matches no case, so an enumerator added without one would act like
    // Copy.
    return value;
}

// The tool server allows the page's own wait (at most 600 s, default 120 s) ten seconds more.
std::chrono::seconds wait_timeout(const Json& arguments) {
    Json timeout = mcp_arg_copy(arguments, "timeout_s");
    std::uint64_t seconds = 0;
    // Unsigned values are read on their own, since one above the signed 64-bit range would not
    // survive the signed read below. Text parsed from JSON gives non-negative integers this type;
    // the signed branch serves positive values stored as signed.
    if (timeout.is_number_unsigned())
        seconds = timeout.get<std::uint64_t>();
    else if (timeout.is_number_integer() && timeout.get<std::int64_t>() > 0)
        seconds = static_cast<std::uint64_t>(timeout.get<std::int64_t>());
    // Zero stands for no usable wait: a missing, zero, negative, fractional or non-number
    // timeout_s all end here, with the default 120 plus 10.
    if (seconds == 0)
        return 130s;
    // The cap comes before the addition, so a huge value cannot overflow: 30 gives 40, and 5000
    // gives 610.
    return std::chrono::seconds(std::min<std::uint64_t>(seconds, 600) + 10);
}

}  // namespace

// An absent key and arguments that are no object both give null, so the caller cannot tell them
// from a null that was sent.
Json mcp_arg_copy(const Json& arguments, std::string_view key) {
    if (!arguments.is_object())
        return nullptr;
    auto found = arguments.find(key);
    return found == arguments.end() ? Json(nullptr) : *found;
}

// Finds the row whose tool name matches exactly and builds the call from it. No result means the
// name is not built in, which tools_call takes as the sign to ask the plugins.
std::optional<BridgeCall> mcp_tool_route(std::string_view name, const Json& arguments) {
    for (const Route& route : routes()) {
        if (route.tool != name)
            continue;
        BridgeCall call;
        call.verb = std::string(route.verb);
        call.params = Json::object();
        // Only the listed keys travel: an argument the row does not name is dropped, and a listed
        // one that was not sent goes as null. corvanta_plan with {"tiles": 2, "x": 1} sends tiles
        // 2, workspace null and columns null.
        for (const Param& param : route.params)
            call.params[std::string(param.key)] = param_value(arguments, param);
        // Only wait takes its time from the arguments. For launch, timeout_s is just passed along
        // and the bridge time stays at the row's 1800 s.
        call.timeout = route.verb == "wait" ? wait_timeout(arguments) : route.timeout;
        return call;
    }
    return std::nullopt;
}

}  // namespace corvanta::core

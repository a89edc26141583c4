/*
 * Translates between the host's calls and the JSON spoken with the supervisor: builders make one
 * command object each, and two readers take a response body apart. Both readers parse with the
 * same depth limit and move the events out of the parsed answer. They differ on an answer that is
 * valid JSON but not an object: for a command it is a refusal, for a poll a success without
 * events.
 */
#include "core/plugins/supervisor_channel.hpp"

#include <utility>

#include "core/base/json_depth.hpp"

namespace corvanta::core {

namespace {

// Puts cmd in before the caller adds its own members, so it comes first in every command built
// here.
Json command_named(std::string_view name) {
    Json command = Json::object();
    command["cmd"] = name;
    return command;
}

// Nested deeper than the host can write back out counts as unreadable, like text that is no JSON.
Json body_parse(std::string_view body) {
    // The depth is measured on the text, before any tree is built from it. The discarded value is
    // also what a failed parse gives, so the readers need a single test for both.
    if (json_depth(body) > json_depth_limit)
        return Json(Json::value_t::discarded);
    return Json::parse(body, nullptr, false);
}

std::vector<Json> events_of(Json& answer) {
    std::vector<Json> events;
    auto found = answer.find("events");
    if (found != answer.end() && found->is_array())
        for (Json& event : *found)
            events.push_back(std::move(event));
    return events;
}

}  // namespace

Json dispose_command(std::string_view plugin_id) {
    Json command = command_named("dispose");
    command["pluginId"] = plugin_id;
    return command;
}

Json action_command(std::string_view plugin_id, Json action) {
    Json command = command_named("action");
    command["pluginId"] = plugin_id;
    command["action"] = std::move(action);
    return command;
}

Json mcp_call_command(std::string_view plugin_id, std::uint64_t call_id, std::string_view tool, Json arguments) {
    Json command = command_named("mcpCall");
    command["pluginId"] = plugin_id;
    command["callId"] = call_id;
    command["tool"] = tool;
    command["arguments"] = std::move(arguments);
    return command;
}

Json resume_command(Json request_id, bool ok, Json value) {
    Json command = command_named("resume");
    command["reqId"] = std::move(request_id);
    command["ok"] = ok;
    command["value"] = std::move(value);
    return command;
}

Json tick_command(std::string_view plugin_id, std::uint64_t index) {
    Json command = command_named("tick");
    command["pluginId"] = plugin_id;
    command["index"] = index;
    return command;
}

SupervisorCommandAnswer command_answer_read(std::string_view body) {
    SupervisorCommandAnswer read;
    Json answer = body_parse(body);
    if (answer.is_discarded()) {
        read.outcome = fail(std::string(supervisor_unreadable_text));
        return read;
    }
    if (!answer.is_object()) {
        read.outcome = fail(std::string(plugin_refused_text));
        return read;
    }
    // Taken before ok is looked at, so that a refused command still hands over its events.
    read.events = events_of(answer);
    const auto ok = answer.find("ok");
    // Only the boolean true is success. An answer {ok 1, data 5} is a failure, and with no error
    // text in it the outcome is the general refusal text.
    if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
        const auto data = answer.find("data");
        read.outcome = data == answer.end() ? Json(nullptr) : std::move(*data);
        return read;
    }
    const auto error = answer.find("error");
    read.outcome = fail(error != answer.end() && error->is_string() ? error->get<std::string>()
                                                                    : std::string(plugin_refused_text));
    return read;
}

Result<std::vector<Json>> poll_answer_read(std::string_view body) {
    Json answer = body_parse(body);
    if (answer.is_discarded())
        return fail(std::string(supervisor_unreadable_text));
    if (!answer.is_object())
        return std::vector<Json>{};
    return events_of(answer);
}

}  // namespace corvanta::core

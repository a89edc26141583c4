// A call waits on its slot and a timer side by side; whichever comes first takes the call out of
// the pending table, so the other finds nothing to answer.
#include "host/plugins/tool_calls.hpp"

#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include "host/base/callback_await.hpp"
#include "host/plugins/loading.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
using core::Json;

Json failure(std::string text) {
    Json answer = Json::object();
    answer["ok"] = false;
    answer["error"] = std::move(text);
    return answer;
}

// A missing key and a value of another type both read as an empty string, so {"name": 7} gives the
// same result as no name at all.
std::string text_of(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Json plugin_tools_answer(const PluginRuntime& runtime) {
    Json tools = Json::array();
    for (const auto& record : plugins_snapshot(runtime))
        tools.push_back(core::plugin_tool_json(record));
    Json answer = Json::object();
    answer["ok"] = true;
    answer["tools"] = std::move(tools);
    return answer;
}

asio::awaitable<Json> plugin_tool_run(std::shared_ptr<PluginRuntime> runtime, Json params,
                                      std::chrono::steady_clock::duration limit) {
    // Params that are not an object leave the name empty. The empty name goes through the same
    // lookup as any other, so bad input needs no error path of its own.
    const std::string name = params.is_object() ? text_of(params, "name") : std::string();
    Json arguments = Json::object();
    // The arguments are passed on as given, whatever their JSON type; when the key is absent the
    // plugin gets an empty object.
    if (params.is_object())
        if (const auto given = params.find("arguments"); given != params.end())
            arguments = *given;

    std::optional<core::PluginToolRecord> record;
    for (auto& candidate : plugins_snapshot(*runtime))
        if (candidate.name == name) {
            // The record is moved out of the snapshot, so the coroutine owns it across the
            // suspensions below. With duplicate names the first in the snapshot wins.
            record = std::move(candidate);
            break;
        }
    if (!record)
        co_return failure(fmt::format("no plugin publishes a tool called {}", name));

    bool loaded = false;
    {
        // The guard ends with this block, before any co_await: a mutex held over a suspension
        // would keep others out for as long as the load takes.
        std::lock_guard guard(runtime->registry_lock);
        const auto found = runtime->registry.find(record->plugin_id);
        loaded = found != runtime->registry.end() && found->second.loaded;
    }
    if (!loaded) {
        auto loading = plugin_load(runtime, record->plugin_id);
        co_await std::move(loading);
    }

    auto slot = std::make_shared<ToolSlot>();
    std::uint64_t call_id = 0;
    {
        // The call is entered in the table before the command leaves, so that even a very quick
        // answer finds its id there.
        std::lock_guard guard(runtime->tool_calls_lock);
        call_id = runtime->tool_calls.open(record->plugin_id, record->tool, slot);
    }
    Json command = Json::object();
    command["cmd"] = "mcpCall";
    command["pluginId"] = record->plugin_id;
    command["callId"] = call_id;
    command["tool"] = record->tool;
    command["arguments"] = std::move(arguments);
    auto sending = supervisor_cmd(runtime, std::move(command));
    const auto sent = co_await std::move(sending);
    if (!sent) {
        bool closed_here = false;
        {
            // Only the side that takes the entry out may answer. When close finds nothing, the
            // coroutine goes on to the wait below and returns what was put in the slot instead of
            // the send error.
            std::lock_guard guard(runtime->tool_calls_lock);
            closed_here = runtime->tool_calls.close(call_id, core::fail(sent.error())).has_value();
        }
        // Otherwise a stop already answered the call, and its answer is the one that holds.
        if (closed_here)
            co_return failure(sent.error());
    }

    // The limit starts counting here, so time spent loading the plugin and sending the command is
    // not charged to it.
    auto timer = std::make_shared<asio::steady_timer>(runtime->executor, limit);
    timer->async_wait([runtime, call_id](const boost::system::error_code& error) {
        // The cancel after the answer ends the wait with an error, and the handler then leaves the
        // table alone.
        if (error)
            return;
        std::optional<core::PendingToolCalls<std::shared_ptr<ToolSlot>>::Closed> expired;
        {
            std::lock_guard guard(runtime->tool_calls_lock);
            expired = runtime->tool_calls.expire(call_id);
        }
        // The slot is filled after the lock is released, since filling it can set off the waiting
        // side, which must not run under the table's lock.
        if (expired)
            expired->slot->fill(std::move(expired->answer));
    });
    auto waiting = callback_await<core::Result<Json>>([slot](auto done) { slot->on_answer(std::move(done)); });
    const core::Result<Json> answer = co_await std::move(waiting);
    timer->cancel();
    if (!answer)
        co_return failure(answer.error());
    Json success = Json::object();
    success["ok"] = true;
    success["value"] = *answer;
    co_return success;
}

}  // namespace corvanta::host

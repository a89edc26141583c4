// What the supervisor's events mean for the host: how each is read, what it changes in the
// registry, and what the host must do next (hand it to the event sink, start a capability request
// or timers, complete a tool call, write a log line), returned as a value so the glue around it
// holds no rules. Also the widget tree repairs and the table of tool calls the agents are
// waiting on.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/log/filter.hpp"
#include "core/plugins/registry.hpp"

namespace corvanta::core {

inline constexpr std::string_view k_plugin_runtime_log_target = "corvanta_host::plugins::runtime";

// The only fields a patch restates in a node; the page's list is the same.
inline constexpr std::array<std::string_view, 14> PATCHABLE{
    "src", "text", "tone", "icon", "mime", "draw", "value", "title", "muted", "asset", "hidden", "poster", "options", "disabled"};

// An empty Lua table arrives as {}: `children`, `options` and `draw` that are empty objects become
// empty arrays, throughout the `children` arrays.
void ui_tree_normalise(Json& tree);
// The same for `options` and `draw` of one patch.
void ui_patch_normalise(Json& patch);
// Depth first, a node before its `children`: the first object whose `id` is exactly `id`.
Json* ui_node_find(Json& tree, std::string_view id);

// The number elements of an array, in order, as doubles; others left out.
std::vector<double> timer_periods_read(const Json& array);

enum class SupervisorEventType {
    Log,
    Tool,
    Patch,
    Render,
    Failed,
    Timers,
    Request,
    Mounted,
    Unmounted,
    Notify,
    Supervisor,
    Other,  // includes anything that is not an object or has no text `type`
};

SupervisorEventType supervisor_event_type(const Json& event);

// `pluginId` as text; the empty text when missing, mistyped or the event is not an object.
std::string supervisor_event_plugin(const Json& event);

// {type "unmounted", pluginId}: the host's own event when a plugin is switched off.
Json plugin_unmounted_event(std::string_view plugin_id);

// A plugin tool's result, read from a "tool" event: which call it answers (nothing when `callId`
// is not held as an unsigned integer) and the value or failure text.
struct ToolAnswer {
    std::optional<std::uint64_t> call_id;
    Result<Json> answer = Json(nullptr);
};
ToolAnswer tool_answer_read(const Json& event);

// A capability request as its task runs it: permissions are the accepted manifest's
// `permissions`, or {} when the plugin is unknown, its manifest refused or has none.
struct CapabilityRequest {
    std::string plugin_id;
    std::string kind;
    Json payload;      // null when absent
    Json req_id;       // null when absent
    Json permissions;  // always an object or the manifest's value under `permissions`
};
Json plugin_permissions(const PluginEntries& entries, std::string_view plugin_id);

struct PluginTimerStart {
    std::string plugin_id;
    double period_seconds = 0;  // already within 0.25 s .. one day
    std::uint64_t index = 0;    // 1-based position among the numbers of `periods`
};

// Whether a timer task should send its next tick.
bool plugin_timer_continues(bool alive, const PluginEntries& entries, std::string_view plugin_id);

struct PluginLogLine {
    LogLevel level = LogLevel::Info;
    std::string text;  // under k_plugin_runtime_log_target
};

// What one event asks of the host, in this order: write `log`, complete `tool` in the pending
// calls, start `request` and `timers` as tasks, then hand `deliver` to the event sink (which shows
// a notification for "notify" and emits "plugins:event" with it as payload to the main window).
struct EventEffects {
    std::optional<PluginLogLine> log;
    std::optional<ToolAnswer> tool;
    std::optional<CapabilityRequest> request;
    std::vector<PluginTimerStart> timers;
    std::optional<Json> deliver;
};

// Applies one event to the registry and says what follows. Never refuses an event: missing or
// mistyped fields take their defaults, an unknown plugin changes nothing. "tool" and "request"
// never reach the sink; "notify" reaches it only from a plugin whose accepted manifest grants
// `notifications`, and is otherwise dropped with a warning. A "tool" event does not read
// `entries`, so the caller may skip the registry lock for it.
EventEffects plugin_event_apply(PluginEntries& entries, Json event);

inline constexpr std::uint64_t k_tool_call_seconds = 180;

// The agents' tool calls waiting on a plugin, each with the slot its answer goes to. The caller
// guards it with its own lock and fills the slots it gets back after releasing that lock.
template <typename Slot>
class PendingToolCalls {
public:
    struct Closed {
        std::uint64_t call_id;
        Slot slot;
        Result<Json> answer;
    };

    // The new call's id, counted from 1.
    std::uint64_t open(std::string plugin_id, std::string tool, Slot slot) {
        const std::uint64_t id = ++m_last_id;
        m_calls.emplace(id, Call{std::move(plugin_id), std::move(tool), std::move(slot)});
        return id;
    }

    // The call a "tool" event answers, taken out; nothing when no call of that id is waiting.
    std::optional<Closed> answer(ToolAnswer answer) {
        if (!answer.call_id)
            return std::nullopt;
        return close(*answer.call_id, std::move(answer.answer));
    }

    // Takes a call out with any answer, such as the failure of sending the call.
    std::optional<Closed> close(std::uint64_t call_id, Result<Json> answer) {
        auto found = m_calls.find(call_id);
        if (found == m_calls.end())
            return std::nullopt;
        Closed closed{call_id, std::move(found->second.slot), std::move(answer)};
        m_calls.erase(found);
        return closed;
    }

    // The wait ran out: "{} did not finish within {}s".
    std::optional<Closed> expire(std::uint64_t call_id) {
        auto found = m_calls.find(call_id);
        if (found == m_calls.end())
            return std::nullopt;
        std::string text = fmt::format("{} did not finish within {}s", found->second.tool, k_tool_call_seconds);
        return close(call_id, fail(std::move(text)));
    }

    // A plugin, or with nothing every plugin, stopped with calls unanswered: each is closed with
    // "{} stopped while {} was still running" (the plugin id, the tool).
    std::vector<Closed> stop(std::optional<std::string_view> plugin_id = std::nullopt) {
        std::vector<Closed> closed;
        for (auto at = m_calls.begin(); at != m_calls.end();) {
            if (plugin_id && at->second.plugin_id != *plugin_id) {
                ++at;
                continue;
            }
            closed.push_back(Closed{at->first, std::move(at->second.slot),
                                    fail(fmt::format("{} stopped while {} was still running",
                                                     at->second.plugin_id, at->second.tool))});
            at = m_calls.erase(at);
        }
        return closed;
    }

    bool waiting(std::uint64_t call_id) const { return m_calls.contains(call_id); }
    std::size_t size() const { return m_calls.size(); }

private:
    struct Call {
        std::string plugin_id;
        std::string tool;
        Slot slot;
    };
    std::map<std::uint64_t, Call> m_calls;
    std::uint64_t m_last_id = 0;
};

}  // namespace corvanta::core

// The seam between the supervisor and the language its plugins are written in: one sandboxed VM per
// plugin that loads the plugin's code, calls its handlers as coroutines, resumes them with the
// host's answers and turns values into JSON and back. Lua 5.4 stands behind it today.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::supervisor {

using core::Json;

// Every run of plugin code (the main chunk, a handler call) has an id that no other run of any
// plugin shares while the supervisor lives.
using RunId = std::uint64_t;

// Read by plugin code as `corvanta.id`, `corvanta.slot`, `corvanta.tiles` and `corvanta.settings`.
struct PluginInfo {
    std::string id;
    std::string slot;
    Json tiles = Json::array();
    Json settings = Json::object();
};

struct VmLimits {
    std::size_t memory_bytes = 32 * 1024 * 1024;
    // How long plugin code may run before it gives control back (returns or waits on a capability).
    std::chrono::milliseconds slice{5000};
    std::size_t timers = 32;
};

// What the VM calls while plugin code runs. Events carry their fields after `type`; the supervisor
// adds `pluginId` itself, so plugin code cannot name another plugin.
class PluginHost {
public:
    virtual ~PluginHost() = default;
    // render, patch, log, notify: nothing, or the reason the event was refused.
    virtual std::optional<std::string> plugin_event(std::string_view type, Json fields) = 0;
    // A capability call of `run`; the run waits until `PluginVm::resume` gives it the answer.
    virtual void capability_request(RunId run, std::string_view kind, Json payload) = 0;
};

struct RunOutcome {
    enum class State {
        Finished,  // returned; `value` is its first result (null when none)
        Waiting,   // waits on a capability
        Failed,    // raised an error; `error` says which
        Ended,     // ran out of time or memory: the plugin cannot go on and is to be closed
    };
    State state = State::Finished;
    Json value;
    std::string error;
};

enum class HandlerKind { Action, Tool, Timer, Dispose };

struct Handler {
    HandlerKind kind = HandlerKind::Action;
    std::string tool;       // Tool: its name
    std::size_t timer = 0;  // Timer: its position, from 0
};

class PluginVm {
public:
    virtual ~PluginVm() = default;

    // Compiles `source` (named `chunk_name` in messages) and runs it as `run`. Until that run has
    // finished, the code may set timers.
    virtual RunOutcome load(RunId run, std::string_view source, std::string_view chunk_name) = 0;
    // Starts a handler the plugin registered; nothing when it registered none of that kind.
    virtual std::optional<RunOutcome> call(RunId run, const Handler& handler, const Json& argument) = 0;
    // Gives a waiting run its capability's answer.
    virtual RunOutcome resume(RunId run, bool ok, const Json& value) = 0;
    // The periods of the timers the main chunk set, in seconds, in the order it set them.
    virtual Json timer_periods() const = 0;
};

// A fresh Lua 5.4 state for one plugin, or the reason none could be made.
std::unique_ptr<PluginVm> lua_vm_create(PluginHost& host, const PluginInfo& info, const VmLimits& limits,
                                        std::string& error);

}  // namespace corvanta::supervisor

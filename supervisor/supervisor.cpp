/*
 * Turns the host's JSON commands into runs of plugin code and the outcomes back into answers and
 * events. A command is parsed, dispatched by name and usually starts or resumes a run in one
 * plugin's VM; the outcome then goes through settle, which parks a waiting run, reports a finished
 * or failed one, or closes the plugin. Capability requests tie a request id to a plugin and run
 * until the host resumes them. Events gather in one shared queue that leaves with the next command
 * answer or events poll. Nothing here takes a lock, so calls on one Supervisor must not overlap.
 */
#include "supervisor/supervisor.hpp"

#include <utility>

namespace corvanta::supervisor {

namespace {

// Compact JSON on one line. Plugin strings may hold bytes that are not UTF-8; the replace handler
// substitutes them where the default handler would throw.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<std::string> text_of(const Json& command, const char* key) {
    auto found = command.find(key);
    if (found == command.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A JSON number that is a whole number from 0 up.
std::optional<std::uint64_t> count_of(const Json& command, const char* key) {
    auto found = command.find(key);
    if (found == command.end())
        return std::nullopt;
    // The parser stores 7 as unsigned, so parsed input is normally settled here. -1 and 7.0 both
    // end up as nothing: the first fails the sign test below, the second is a float.
    if (found->is_number_unsigned())
        return found->get<std::uint64_t>();
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(found->get<std::int64_t>());
    return std::nullopt;
}

// The fallback stands in only for a missing key. An explicit null is returned as null, so callers
// that need a certain type still have to check it.
Json member_or(const Json& command, const char* key, Json fallback) {
    auto found = command.find(key);
    return found == command.end() ? std::move(fallback) : *found;
}

}  // namespace

// Why a run was started. It is kept beside a waiting run, so that when the run ends, perhaps
// several resumes later, settle can report it as the command that began it would have.
struct Supervisor::Purpose {
    enum class Kind { Load, Action, Tick, Tool, Dispose };
    Kind kind = Kind::Load;
    std::uint64_t index = 0;  // Tick: the timer, from 1
    Json call_id;             // Tool
    std::string tool;         // Tool

    // The subject of the failure line settle builds: a Tick with index 2 gives "timer 2 failed:
    // ...".
    std::string what() const {
        switch (kind) {
        case Kind::Load:
            return "loading";
        case Kind::Action:
            return "the action handler";
        case Kind::Tick:
            return "timer " + std::to_string(index);
        case Kind::Tool:
            return "the tool \"" + tool + "\"";
        case Kind::Dispose:
            return "the dispose handler";
        }
        return "a handler";
    }
};

// The host its own VM calls back into. Each callback passes this object along, so the supervisor
// knows which plugin is speaking from the object itself. The VM is created with a reference to it,
// so it must stay at one address; the map therefore holds it by unique_ptr.
struct Supervisor::Plugin final : PluginHost {
    Plugin(Supervisor& owner, std::string id) : owner(owner), id(std::move(id)) {}

    std::optional<std::string> plugin_event(std::string_view type, Json fields) override {
        return owner.plugin_event(*this, type, std::move(fields));
    }
    void capability_request(RunId run, std::string_view kind, Json payload) override {
        owner.capability_request(*this, run, kind, std::move(payload));
    }

    Supervisor& owner;
    std::string id;
    // Runs that wait on a capability. settle adds an entry when a run first waits and removes it
    // when the run ends.
    std::map<RunId, Purpose> waiting;
    // Serialized size of the events this plugin raised since the last drain. Events the supervisor
    // makes itself are not counted.
    std::size_t queued_bytes = 0;
    std::unique_ptr<PluginVm> vm;  // last: it goes first, while the rest is still there
};

Supervisor::Supervisor(LogLine log, VmLimits limits) : m_log(std::move(log)), m_limits(limits) {}

// Defined here because the header only declares Plugin, and destroying the map of unique_ptrs
// needs the complete type. Dispose handlers are not run on this path.
Supervisor::~Supervisor() = default;

std::string Supervisor::command(std::string_view body) {
    Answer answer;
    // With exceptions off, bad input comes back as a discarded value, which the next test turns
    // into an ordinary error answer.
    const Json command = Json::parse(body, nullptr, false);
    if (command.is_discarded())
        answer = Answer{false, nullptr, "the command is not JSON"};
    else if (!command.is_object())
        answer = Answer{false, nullptr, "a command is a JSON object"};
    else
        answer = command_run(command);
    // Drained after the command has run, so events it raised travel in its own answer. The text is
    // joined by hand because the queued events are already serialized.
    std::string text = "{\"events\":" + events_drain() + ",\"ok\":" + (answer.ok ? "true" : "false");
    if (answer.ok)
        text += ",\"data\":" + dumped(answer.data);
    else
        text += ",\"error\":" + dumped(Json(answer.error));
    text += "}";
    return text;
}

std::string Supervisor::events_take() { return "{\"events\":" + events_drain() + "}"; }

Supervisor::Answer Supervisor::command_run(const Json& command) {
    const auto name = text_of(command, "cmd");
    if (!name)
        return {false, nullptr, "the command has no \"cmd\""};
    if (*name == "load")
        return plugin_load(command);
    if (*name == "action")
        return plugin_action(command);
    if (*name == "tick")
        return plugin_tick(command);
    if (*name == "mcpCall")
        return plugin_tool_call(command);
    if (*name == "resume")
        return request_resume(command);
    if (*name == "dispose")
        return plugin_dispose_command(command);
    return {false, nullptr, "unknown command \"" + *name + "\""};
}

Supervisor::Answer Supervisor::plugin_load(const Json& command) {
    const auto id = text_of(command, "pluginId");
    if (!id || id->empty())
        return {false, nullptr, "load: the command names no pluginId"};
    const auto source = text_of(command, "source");
    if (!source)
        return {false, nullptr, "load: the command carries no source"};
    const std::string main = text_of(command, "main").value_or("init.luau");
    const Json api_version = member_or(command, "apiVersion", 1);
    // A missing version counts as 1, but 1.0, "1" and null are refused. Checks up to here come
    // before the running plugin is touched, so a malformed load leaves it in place.
    if (!(api_version.is_number_integer() && api_version.get<std::int64_t>() == 1))
        return {false, nullptr, "apiVersion " + dumped(api_version) + " is not supported: plugins here use apiVersion 1"};

    // Loading a plugin that runs replaces it, as a reload would.
    if (auto running = m_plugins.find(*id); running != m_plugins.end())
        plugin_dispose(*running->second);

    PluginInfo info;
    info.id = *id;
    info.slot = text_of(command, "slot").value_or("topbar");
    // A value of the wrong type is ignored and the empty default of PluginInfo stays.
    if (auto tiles = member_or(command, "tiles", Json::array()); tiles.is_array())
        info.tiles = std::move(tiles);
    if (auto settings = member_or(command, "settings", Json::object()); settings.is_object())
        info.settings = std::move(settings);

    // The plugin has to exist before its VM, which takes it as host. It enters the map only once
    // the VM is made, so every plugin that plugin_find returns has one.
    auto made = std::make_unique<Plugin>(*this, *id);
    Plugin& plugin = *made;
    std::string error;
    plugin.vm = lua_vm_create(plugin, info, m_limits, error);
    if (!plugin.vm)
        return {false, nullptr, error};
    // Registered before its code runs: a failed load is closed through plugin_close, which looks
    // the plugin up by id.
    m_plugins[*id] = std::move(made);

    const RunId run = ++m_next_run;
    const RunOutcome outcome = plugin.vm->load(run, *source, main);
    // May destroy the plugin, so only the outcome is read afterwards. A load that waits is
    // answered as a success; its timers event, or its failure, follows when a resume ends the run.
    settle(plugin, run, Purpose{Purpose::Kind::Load}, outcome, true);
    if (outcome.state == RunOutcome::State::Failed || outcome.state == RunOutcome::State::Ended)
        return {false, nullptr, outcome.error};
    return {};
}

Supervisor::Answer Supervisor::plugin_action(const Json& command) {
    std::string error;
    Plugin* plugin = plugin_find(command, error);
    if (plugin == nullptr)
        return {false, nullptr, error};
    const RunId run = ++m_next_run;
    const auto outcome = plugin->vm->call(run, Handler{HandlerKind::Action}, member_or(command, "action", nullptr));
    if (!outcome)
        return {false, nullptr, "the plugin does not take actions (it has no corvanta.onAction handler)"};
    // May close the plugin; the outcome is a separate object and stays readable below.
    settle(*plugin, run, Purpose{Purpose::Kind::Action}, *outcome, true);
    switch (outcome->state) {
    case RunOutcome::State::Finished:
        return {true, outcome->value, {}};
    case RunOutcome::State::Waiting:
        // The answer is a success with null data. The value the handler returns after its resume
        // is not sent on; a later failure goes out as an event.
        return {};
    default:
        return {false, nullptr, outcome->error};
    }
}

Supervisor::Answer Supervisor::plugin_tick(const Json& command) {
    std::string error;
    Plugin* plugin = plugin_find(command, error);
    if (plugin == nullptr)
        return {false, nullptr, error};
    const auto index = count_of(command, "index");
    if (!index || *index == 0)
        return {false, nullptr, "tick: index must be a whole number from 1"};
    const RunId run = ++m_next_run;
    Handler handler{HandlerKind::Timer};
    // The host counts timers from 1 and the VM from 0, so index 3 calls timer 2. Index 0 was
    // refused above because the subtraction would wrap round.
    handler.timer = static_cast<std::size_t>(*index - 1);
    const auto outcome = plugin->vm->call(run, handler, nullptr);
    if (!outcome)
        return {false, nullptr, "the plugin has no timer " + std::to_string(*index)};
    Purpose purpose{Purpose::Kind::Tick};
    purpose.index = *index;
    // Nobody reads a tick's answer, so a failure is also reported as a log event.
    settle(*plugin, run, purpose, *outcome, false);
    if (outcome->state == RunOutcome::State::Failed || outcome->state == RunOutcome::State::Ended)
        return {false, nullptr, outcome->error};
    return {};
}

// The call is accepted at once; its result goes out as a "tool" event, now or when the handler
// has its capabilities' answers.
Supervisor::Answer Supervisor::plugin_tool_call(const Json& command) {
    std::string error;
    Plugin* plugin = plugin_find(command, error);
    if (plugin == nullptr)
        return {false, nullptr, error};
    const auto call_id = count_of(command, "callId");
    if (!call_id)
        return {false, nullptr, "mcpCall: callId must be a whole number"};
    const auto tool = text_of(command, "tool");
    if (!tool)
        return {false, nullptr, "mcpCall: the command names no tool"};
    Handler handler{HandlerKind::Tool};
    handler.tool = *tool;
    const RunId run = ++m_next_run;
    const auto outcome = plugin->vm->call(run, handler, member_or(command, "arguments", nullptr));
    // No tool event is queued in this case, since the command's own error already tells the host.
    if (!outcome)
        return {false, nullptr, "the plugin has no handler for the tool \"" + *tool + "\""};
    Purpose purpose{Purpose::Kind::Tool};
    purpose.call_id = *call_id;
    purpose.tool = *tool;
    // A handler that fails still leaves the command accepted: the failure is in the tool event,
    // and passing true keeps settle from adding a log event for it.
    settle(*plugin, run, purpose, *outcome, true);
    return {};
}

Supervisor::Answer Supervisor::request_resume(const Json& command) {
    const auto request_id = count_of(command, "reqId");
    auto found = request_id ? m_requests.find(*request_id) : m_requests.end();
    if (found == m_requests.end())
        return {false, nullptr, "no request " + dumped(member_or(command, "reqId", nullptr)) + " is waiting"};
    // Copied because the entry is erased next. Erasing before the run goes on means a request is
    // answered once; a second resume with the same reqId finds nothing.
    const Request request = found->second;
    m_requests.erase(found);
    auto plugin_at = m_plugins.find(request.plugin_id);
    if (plugin_at == m_plugins.end())
        return {false, nullptr, "the plugin that asked has stopped"};
    Plugin& plugin = *plugin_at->second;
    auto waiting = plugin.waiting.find(request.run);
    if (waiting == plugin.waiting.end())
        return {false, nullptr, "the handler that asked has ended"};
    // Copied because settle erases this entry from the waiting map while it still reads the
    // purpose.
    const Purpose purpose = waiting->second;
    const auto ok = member_or(command, "ok", false);
    // Anything but a literal true for "ok" counts as a refusal by the host. The run may wait
    // again, in which case settle stores it under the same id.
    const RunOutcome outcome =
        plugin.vm->resume(request.run, ok.is_boolean() && ok.get<bool>(), member_or(command, "value", nullptr));
    // The answer to a resume says nothing of how the run went, so failures have to go out as
    // events.
    settle(plugin, request.run, purpose, outcome, false);
    return {};
}

Supervisor::Answer Supervisor::plugin_dispose_command(const Json& command) {
    std::string error;
    Plugin* plugin = plugin_find(command, error);
    if (plugin == nullptr)
        return {false, nullptr, error};
    plugin_dispose(*plugin);
    return {};
}

// Sets the error only when it returns null. The pointer is good until the plugin is closed, which
// settle may do.
Supervisor::Plugin* Supervisor::plugin_find(const Json& command, std::string& error) {
    const auto id = text_of(command, "pluginId");
    if (!id) {
        error = "the command names no pluginId";
        return nullptr;
    }
    auto found = m_plugins.find(*id);
    if (found == m_plugins.end()) {
        error = "plugin \"" + *id + "\" is not loaded";
        return nullptr;
    }
    return found->second.get();
}

// What a run's end (or its wait) means, whichever command started or resumed it. `answered`:
// the command's own answer carries a failure, so it is not raised again as an event. False when
// the plugin was closed.
bool Supervisor::settle(Plugin& plugin, RunId run, const Purpose& purpose, const RunOutcome& outcome,
                        bool answered) {
    using State = RunOutcome::State;
    if (outcome.state == State::Waiting) {
        plugin.waiting[run] = purpose;
        return true;
    }
    // Taken out before anything is reported: if the plugin is closed below, plugin_close would
    // otherwise fail the same tool call a second time.
    plugin.waiting.erase(run);
    if (purpose.kind == Purpose::Kind::Tool) {
        Json fields = Json::object();
        fields["callId"] = purpose.call_id;
        fields["ok"] = outcome.state == State::Finished;
        fields["value"] = outcome.state == State::Finished ? outcome.value : Json(outcome.error);
        event_push("tool", plugin.id, std::move(fields));
    }
    if (outcome.state == State::Finished) {
        if (purpose.kind == Purpose::Kind::Load) {
            Json fields = Json::object();
            // Sent only once the main chunk has finished, because until then it may still set
            // timers. The first period belongs to tick index 1.
            fields["periods"] = plugin.vm->timer_periods();
            event_push("timers", plugin.id, std::move(fields));
        }
        return true;
    }
    const std::string line = purpose.what() + " failed: " + outcome.error;
    m_log("plugin " + plugin.id + ": " + line);
    // An error in a handler ends that run only; the plugin stays loaded and takes further
    // commands.
    if (outcome.state == State::Failed && purpose.kind != Purpose::Kind::Load) {
        if (!answered) {
            Json fields = Json::object();
            fields["message"] = line;
            event_push("log", plugin.id, std::move(fields));
        }
        return true;
    }
    // A failed load leaves nothing to run; a plugin out of time or memory is stopped.
    if (!(answered && purpose.kind == Purpose::Kind::Load)) {
        // An action that runs out of time gets both an error answer and this event, which is what
        // tells the host that the plugin is gone. Only a load whose own answer carries the error
        // goes without.
        Json fields = Json::object();
        fields["error"] = outcome.error;
        event_push("failed", plugin.id, std::move(fields));
    }
    plugin_close(plugin.id);
    return false;
}

// Its dispose handler runs until it returns or first waits; then the plugin is closed. A
// capability it asked for is still carried out by the host, but its answer finds no one.
void Supervisor::plugin_dispose(Plugin& plugin) {
    // Copied because settle may destroy the plugin, and its id with it.
    const std::string id = plugin.id;
    const RunId run = ++m_next_run;
    const auto outcome = plugin.vm->call(run, Handler{HandlerKind::Dispose}, nullptr);
    // False means settle has closed the plugin already. With no dispose handler there is no
    // outcome, and the plugin is closed straight away.
    if (outcome && !settle(plugin, run, Purpose{Purpose::Kind::Dispose}, *outcome, false))
        return;
    plugin_close(id);
}

void Supervisor::plugin_close(const std::string& id) {
    auto found = m_plugins.find(id);
    if (found == m_plugins.end())
        return;
    Plugin& plugin = *found->second;
    // An agent waits for each tool call it made; one that will never be answered is failed now.
    for (const auto& [run, purpose] : plugin.waiting) {
        if (purpose.kind != Purpose::Kind::Tool)
            continue;
        Json fields = Json::object();
        fields["callId"] = purpose.call_id;
        fields["ok"] = false;
        fields["value"] = "the plugin stopped before the tool answered";
        event_push("tool", id, std::move(fields));
    }
    // With its requests dropped, a late answer from the host is told that no such request is
    // waiting.
    for (auto request = m_requests.begin(); request != m_requests.end();) {
        if (request->second.plugin_id == id)
            request = m_requests.erase(request);
        else
            ++request;
    }
    // Must stay last: settle passes the plugin's own id by reference, and this erase destroys that
    // string.
    m_plugins.erase(found);
}

std::optional<std::string> Supervisor::plugin_event(Plugin& plugin, std::string_view type, Json fields) {
    Json event = Json::object();
    event["type"] = type;
    event["pluginId"] = plugin.id;
    for (auto& [key, value] : fields.items())
        event[key] = std::move(value);
    std::string text = dumped(event);
    // Measured on the serialized text, before queueing, so a refused event leaves no trace. With
    // 8388600 bytes waiting, an event of 8 bytes still fits and one of 9 is refused.
    if (plugin.queued_bytes + text.size() > k_plugin_event_bytes)
        return "more than " + std::to_string(k_plugin_event_bytes / (1024 * 1024)) +
               " MiB of events are waiting for the host, which collects them every 250 ms";
    plugin.queued_bytes += text.size();
    m_events.push_back(std::move(text));
    return std::nullopt;
}

void Supervisor::capability_request(Plugin& plugin, RunId run, std::string_view kind, Json payload) {
    const std::uint64_t request_id = ++m_next_request;
    // Keeps the plugin's id, not a pointer, so the entry cannot dangle. The VM calls this during
    // the run; the run joins the waiting map after the VM returns Waiting, and both happen before
    // the host sees the request event.
    m_requests[request_id] = Request{plugin.id, run};
    Json fields = Json::object();
    fields["kind"] = kind;
    fields["payload"] = std::move(payload);
    fields["reqId"] = request_id;
    event_push("request", plugin.id, std::move(fields));
}

// Queues without the byte limit, so a plugin that has used up its share still gets its tool
// results, requests and failures through.
std::size_t Supervisor::event_push(std::string_view type, const std::string& plugin_id, Json fields) {
    Json event = Json::object();
    event["type"] = type;
    event["pluginId"] = plugin_id;
    for (auto& [key, value] : fields.items())
        event[key] = std::move(value);
    m_events.push_back(dumped(event));
    return m_events.back().size();
}

std::string Supervisor::events_drain() {
    std::string text = "[";
    for (std::size_t at = 0; at < m_events.size(); ++at) {
        if (at > 0)
            text.push_back(',');
        text += m_events[at];
    }
    text.push_back(']');
    m_events.clear();
    // The queue is shared, so emptying it frees every plugin's share at once. Without this reset a
    // busy plugin would reach its limit and stay refused.
    for (auto& [id, plugin] : m_plugins)
        plugin->queued_bytes = 0;
    return text;
}

}  // namespace corvanta::supervisor

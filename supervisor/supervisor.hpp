// The plugin supervisor without its transport: it takes the host's command bodies, runs each
// plugin in a VM of its own and queues the events the plugins raise until the host collects them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "supervisor/plugin_vm.hpp"

namespace corvanta::supervisor {

// Plugin-made events (render, patch, log, notify) one plugin may have waiting for the host.
inline constexpr std::size_t k_plugin_event_bytes = 8 * 1024 * 1024;

class Supervisor {
public:
    using LogLine = std::function<void(std::string_view)>;

    explicit Supervisor(LogLine log, VmLimits limits = {});
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    // The answer to one POST of "/cmd": {"events", "ok", "data" | "error"}, as JSON text.
    std::string command(std::string_view body);
    // The answer to a GET of "/events": {"events": [...]}.
    std::string events_take();

private:
    struct Plugin;
    struct Purpose;
    struct Answer {
        bool ok = true;
        Json data;
        std::string error;
    };

    Answer command_run(const Json& command);
    Answer plugin_load(const Json& command);
    Answer plugin_action(const Json& command);
    Answer plugin_tick(const Json& command);
    Answer plugin_tool_call(const Json& command);
    Answer request_resume(const Json& command);
    Answer plugin_dispose_command(const Json& command);

    Plugin* plugin_find(const Json& command, std::string& error);
    bool settle(Plugin& plugin, RunId run, const Purpose& purpose, const RunOutcome& outcome, bool answered);
    void plugin_dispose(Plugin& plugin);
    void plugin_close(const std::string& id);

    std::optional<std::string> plugin_event(Plugin& plugin, std::string_view type, Json fields);
    void capability_request(Plugin& plugin, RunId run, std::string_view kind, Json payload);
    std::size_t event_push(std::string_view type, const std::string& plugin_id, Json fields);
    std::string events_drain();

    LogLine m_log;
    VmLimits m_limits;
    std::map<std::string, std::unique_ptr<Plugin>> m_plugins;
    struct Request {
        std::string plugin_id;
        RunId run = 0;
    };
    std::map<std::uint64_t, Request> m_requests;
    std::vector<std::string> m_events;
    RunId m_next_run = 0;
    std::uint64_t m_next_request = 0;
};

}  // namespace corvanta::supervisor

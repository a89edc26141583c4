// The host side of plugins, one per run: the registry, the one supervisor process that runs the
// plugins, the channel to it and the handler every plugin event goes through.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/events.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/child_waiter.hpp"
#include "host/base/permit_queue.hpp"
#include "host/plugins/capability_context.hpp"
#include "host/plugins/channel.hpp"
#include "host/plugins/registry.hpp"
#include "platform/process/job.hpp"
#include "platform/process/piped.hpp"

namespace corvanta::host {

// How long the program's `--version` may take, and how long the supervisor has for its ready line.
inline constexpr std::chrono::seconds supervisor_version_limit{10};
inline constexpr std::chrono::seconds supervisor_ready_limit{20};

// One running supervisor. The job comes before the child so that the child goes first.
struct SupervisorProcess {
    SupervisorProcess() = default;
    SupervisorProcess(SupervisorProcess&&) = default;
    SupervisorProcess& operator=(SupervisorProcess&&) = delete;
    ~SupervisorProcess();  // a child dropped without a stop is killed all the same

    std::unique_ptr<platform::Job> job;  // none when no job could be made
    std::unique_ptr<platform::PipedChild> child;
    std::string token;  // 48 lower-case hexadecimal characters, fresh for every start
    std::uint16_t port = 0;
};

struct SupervisorAddress {
    std::uint16_t port = 0;
    std::string token;
};

// Takes every event the host hands on after its own handling: the window's part of it.
using PluginEventSink = std::function<void(core::Json)>;

// Where one agent's tool call gets its answer: filled once, by the plugin's answer, a stop or the
// time-out, whichever comes first; later fills are dropped.
class ToolSlot {
public:
    void fill(core::Result<core::Json> answer);
    // `done` runs once with the answer: at once when it is there already, else on the filling thread.
    void on_answer(std::function<void(core::Result<core::Json>)> done);

private:
    std::mutex m_lock;
    std::optional<core::Result<core::Json>> m_answer;
    std::function<void(core::Result<core::Json>)> m_done;
    bool m_delivered = false;
};

struct RuntimeRestartRound;

struct PluginRuntime : PluginRegistry {
    PluginRuntime(boost::asio::any_io_executor executor, BlockingRun blocking, std::shared_ptr<ChildWaiter> children,
                  const std::filesystem::path& resources_dir, std::filesystem::path installed_dir,
                  const core::Json* plugins_setting, PluginEventSink event_sink);

    const std::filesystem::path resources_dir;
    const boost::asio::any_io_executor executor;
    const BlockingRun blocking;                     // disk reads and waits for a killed child
    const std::shared_ptr<ChildWaiter> children;    // the `--version` run
    const PluginEventSink event_sink;

    // Asynchronous: one change of the plugins at a time (switching, settings, placement, reload,
    // restart), so that one's dispose never lands between another's stop and load. Taken before
    // supervisor_lock.
    PermitQueue change_lock{1};
    // A restart asked for while another waits for change_lock joins that one.
    std::mutex restart_lock;                               // nothing else is taken while it is held
    std::shared_ptr<RuntimeRestartRound> restart_waiting;  // under restart_lock

    // Asynchronous: held across a whole start and during a stop; taken before the registry lock.
    PermitQueue supervisor_lock{1};
    std::optional<SupervisorProcess> supervisor;  // under supervisor_lock
    std::atomic<std::uint64_t> generation{0};     // counts successful starts
    std::atomic<bool> alive{false};

    mutable std::mutex failure_lock;  // nothing else is taken while it is held
    std::optional<std::string> failure;

    const bool visible = true;
    const bool focused = true;

    SupervisorClient client;

    // Made with the runtime; the services in it are set before the first start.
    std::shared_ptr<CapabilityContext> capabilities;

    // Never held with another lock.
    mutable std::mutex tool_calls_lock;
    core::PendingToolCalls<std::shared_ptr<ToolSlot>> tool_calls;

    // Under registry_lock: the number of each plugin's latest load, so the timers of an earlier
    // load or of a stopped supervisor end at their next wake instead of ticking into the new run.
    std::map<std::string, std::uint64_t, std::less<>> load_generations;
};

// Ensures a supervisor runs: success at once when one does, else a start, or its failure text.
// The caller stores and announces a failure.
boost::asio::awaitable<core::Result<void>> supervisor_start(std::shared_ptr<PluginRuntime> runtime);

// Ends the supervisor and its job if one runs, and always marks every plugin not loaded; announces
// the stop of a supervisor that was alive. Never fails.
boost::asio::awaitable<void> supervisor_stop(std::shared_ptr<PluginRuntime> runtime);

// The event poll's give-up: the stop's steps, unless a later start has replaced that supervisor.
boost::asio::awaitable<void> supervisor_give_up(std::shared_ptr<PluginRuntime> runtime, std::uint64_t generation);

std::optional<std::string> supervisor_failure(const PluginRuntime& runtime);

// Port and token of the running supervisor, taken under its lock, so a start or stop in progress
// is waited for; nothing when none runs.
boost::asio::awaitable<std::optional<SupervisorAddress>> supervisor_address(PluginRuntime& runtime);

// Starts the event poll of the start numbered `generation`.
void supervisor_events_spawn(std::shared_ptr<PluginRuntime> runtime, std::uint64_t generation);

// One command to the supervisor: the answer's "data" or the failure text. The events the answer
// carries are handled first, also when it is a failure. `supervisor_post` is the same for the
// background senders (resume, tick).
boost::asio::awaitable<core::Result<core::Json>> supervisor_cmd(std::shared_ptr<PluginRuntime> runtime,
                                                                core::Json command);
boost::asio::awaitable<core::Result<core::Json>> supervisor_post(std::shared_ptr<PluginRuntime> runtime,
                                                                 core::Json command);

// Every event, the supervisor's and the host's own, goes through here: the registry kept in step,
// tool calls answered, requests and timers started as tasks, log lines written, and the rest handed
// to the event sink once every lock is released. It never waits, and never takes the supervisor
// lock (a stop announces while holding that).
void plugin_message_handle(const std::shared_ptr<PluginRuntime>& runtime, core::Json event);

// One capability request, answered with "resume" whatever its outcome.
boost::asio::awaitable<void> plugin_request_run(std::shared_ptr<PluginRuntime> runtime, core::CapabilityRequest request);

// Ticks until, at a wake, the supervisor is down, or the plugin is gone, switched off, not loaded
// or loaded again since `load`.
boost::asio::awaitable<void> plugin_timer_run(std::shared_ptr<PluginRuntime> runtime, core::PluginTimerStart timer,
                                              std::uint64_t load);

// A new load of the plugin begins: the timers of the last one end.
void plugin_load_count(PluginRuntime& runtime, const std::string& plugin_id);

// Every waiting tool call, or a plugin's, answered as stopped.
void tool_calls_stop(PluginRuntime& runtime, std::optional<std::string_view> plugin_id = std::nullopt);

}  // namespace corvanta::host

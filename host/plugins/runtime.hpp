// The host side of plugins, one per run: the registry, the one supervisor process that runs the
// plugins, the channel to it and the handler every plugin event goes through.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/child_waiter.hpp"
#include "host/base/permit_queue.hpp"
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

struct PluginRuntime : PluginRegistry {
    PluginRuntime(boost::asio::any_io_executor executor, BlockingRun blocking, std::shared_ptr<ChildWaiter> children,
                  const std::filesystem::path& resources_dir, std::filesystem::path installed_dir,
                  const core::Json* plugins_setting, PluginEventSink event_sink);

    const std::filesystem::path resources_dir;
    const boost::asio::any_io_executor executor;
    const BlockingRun blocking;                     // disk reads and waits for a killed child
    const std::shared_ptr<ChildWaiter> children;    // the `--version` run
    const PluginEventSink event_sink;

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

// Every event, the supervisor's and the host's own, goes through here, one at a time per caller.
// For now it keeps the registry in step for "mounted", "render" and "failed", then hands the event,
// whatever its type, to the event sink; the full event handling takes this place. It takes only
// the registry lock, never the supervisor lock (a stop announces while holding that).
void plugin_message_handle(PluginRuntime& runtime, core::Json event);

}  // namespace corvanta::host

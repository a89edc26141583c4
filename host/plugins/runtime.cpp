// The runtime record and the one place plugin events pass through.
#include "host/plugins/runtime.hpp"

#include <chrono>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "host/log/log.hpp"

namespace corvanta::host {

namespace asio = boost::asio;

// Together with on_answer, hands one answer to one callback, whichever arrives first. The first
// answer wins and later ones are dropped.
void ToolSlot::fill(core::Result<core::Json> answer) {
    std::function<void(core::Result<core::Json>)> done;
    {
        std::lock_guard guard(m_lock);
        if (m_answer || m_delivered)
            return;
        if (!m_done) {
            m_answer = std::move(answer);
            return;
        }
        // Moved out so that it runs with m_lock free; a callback that used this slot again would
        // otherwise wait on a lock its own thread holds.
        done = std::move(m_done);
        m_delivered = true;
    }
    done(std::move(answer));
}

// Runs `done` at once on the calling thread if the answer is already there, else later on the
// thread that calls fill. Meant for one call per slot: a second callback before the answer
// replaces the first, and one set after delivery is not run.
void ToolSlot::on_answer(std::function<void(core::Result<core::Json>)> done) {
    std::optional<core::Result<core::Json>> answer;
    {
        std::lock_guard guard(m_lock);
        if (!m_answer) {
            m_done = std::move(done);
            return;
        }
        answer = std::move(m_answer);
        // A moved-from optional still counts as holding a value, so without the reset a second
        // on_answer would deliver an emptied result.
        m_answer.reset();
        m_delivered = true;
    }
    done(std::move(*answer));
}

SupervisorProcess::~SupervisorProcess() {
    if (child)
        child->kill();
}

PluginRuntime::PluginRuntime(boost::asio::any_io_executor executor, BlockingRun blocking,
                             std::shared_ptr<ChildWaiter> children, const std::filesystem::path& resources_dir,
                             std::filesystem::path installed_dir, const core::Json* plugins_setting,
                             PluginEventSink event_sink)
    : PluginRegistry(resources_dir, std::move(installed_dir), plugins_setting),
      resources_dir(resources_dir),
      executor(executor),
      blocking(std::move(blocking)),
      children(std::move(children)),
      event_sink(std::move(event_sink)),
      client(executor),
      capabilities(std::make_shared<CapabilityContext>()) {
    capabilities->executor = executor;
    // `this->` matters: the parameter of the same name was moved from in the initializer list.
    capabilities->blocking = this->blocking;
}

std::optional<std::string> supervisor_failure(const PluginRuntime& runtime) {
    std::lock_guard guard(runtime.failure_lock);
    return runtime.failure;
}

// The first load counts as 1, since the map starts a new id at 0. Raising the count ends the
// timers of earlier loads: one started under 3 finds 4 after its next sleep and stops.
void plugin_load_count(PluginRuntime& runtime, const std::string& plugin_id) {
    std::lock_guard guard(runtime.registry_lock);
    ++runtime.load_generations[plugin_id];
}

void tool_calls_stop(PluginRuntime& runtime, std::optional<std::string_view> plugin_id) {
    std::vector<core::PendingToolCalls<std::shared_ptr<ToolSlot>>::Closed> closed;
    {
        std::lock_guard guard(runtime.tool_calls_lock);
        closed = runtime.tool_calls.stop(plugin_id);
    }
    // Filled after tool_calls_lock is let go, because fill may run the waiting callback right
    // here.
    for (auto& call : closed)
        call.slot->fill(std::move(call.answer));
}

// The event is applied to the registry under its lock, which yields a list of effects; these are
// carried out once the lock is free. Requests and timers run as coroutines of their own, so this
// call does not wait for them.
void plugin_message_handle(const std::shared_ptr<PluginRuntime>& runtime, core::Json event) {
    core::EventEffects effects;
    std::vector<std::uint64_t> timer_loads;
    {
        std::lock_guard guard(runtime->registry_lock);
        effects = core::plugin_event_apply(runtime->registry, std::move(event));
        for (const auto& timer : effects.timers) {
            const auto found = runtime->load_generations.find(timer.plugin_id);
            // Read under the same lock as the event, so that a reload in between cannot pass its
            // new count to an old timer. A plugin without a count gets 0, which matches no load,
            // and its timer ends before the first tick.
            timer_loads.push_back(found == runtime->load_generations.end() ? 0 : found->second);
        }
    }
    if (effects.log)
        log_event(effects.log->level, core::k_plugin_runtime_log_target, effects.log->text);
    if (effects.tool) {
        std::optional<core::PendingToolCalls<std::shared_ptr<ToolSlot>>::Closed> closed;
        {
            std::lock_guard guard(runtime->tool_calls_lock);
            closed = runtime->tool_calls.answer(std::move(*effects.tool));
        }
        // An answer that closes no pending call is dropped.
        if (closed)
            closed->slot->fill(std::move(closed->answer));
    }
    if (effects.request)
        asio::co_spawn(runtime->executor, plugin_request_run(runtime, std::move(*effects.request)), asio::detached);
    for (std::size_t at = 0; at < effects.timers.size(); ++at)
        asio::co_spawn(runtime->executor, plugin_timer_run(runtime, std::move(effects.timers[at]), timer_loads[at]),
                       asio::detached);
    if (effects.deliver && runtime->event_sink)
        runtime->event_sink(std::move(*effects.deliver));
}

asio::awaitable<void> plugin_request_run(std::shared_ptr<PluginRuntime> runtime, core::CapabilityRequest request) {
    auto calling = capability_call(runtime->capabilities, request.plugin_id, std::move(request.kind),
                                   std::move(request.payload), std::move(request.permissions));
    // A failed call is posted back like a successful one, so the plugin gets a reply either way.
    // If the post itself fails, the answer is lost.
    const auto answer = co_await std::move(calling);
    auto sending = supervisor_post(runtime, core::capability_resume(request.req_id, answer));
    const auto sent = co_await std::move(sending);
    (void)sent;
}

// The first tick comes after one full period. Each sleep starts once the previous post has
// finished, so a 0.5 s period with a 0.1 s post ticks about every 0.6 s.
asio::awaitable<void> plugin_timer_run(std::shared_ptr<PluginRuntime> runtime, core::PluginTimerStart timer,
                                       std::uint64_t load) {
    asio::steady_timer sleep(runtime->executor);
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timer.period_seconds));
    for (;;) {
        sleep.expires_after(period);
        // Takes the wait's error in place of an exception; the checks below alone decide whether
        // the timer goes on.
        boost::system::error_code ignored;
        auto sleeping = sleep.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_await std::move(sleeping);
        {
            // The scope ends before the post is awaited: a mutex must be released by the thread
            // that locked it, and a coroutine may resume on another.
            std::lock_guard guard(runtime->registry_lock);
            const auto found = runtime->load_generations.find(timer.plugin_id);
            const bool same_load = found != runtime->load_generations.end() && found->second == load;
            if (!same_load || !core::plugin_timer_continues(runtime->alive.load(), runtime->registry, timer.plugin_id))
                co_return;
        }
        core::Json tick = core::Json::object();
        tick["cmd"] = "tick";
        tick["pluginId"] = timer.plugin_id;
        tick["index"] = timer.index;
        auto sending = supervisor_post(runtime, std::move(tick));
        const auto sent = co_await std::move(sending);
        (void)sent;
    }
}

}  // namespace corvanta::host

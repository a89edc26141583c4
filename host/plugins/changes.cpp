// The saved choices and the registry entry are each changed under their own lock, never both at
// once and never across a wait; the change lock alone is held across the supervisor's calls.
#include "host/plugins/changes.hpp"

#include <utility>

#include "core/plugins/events.hpp"
#include "core/plugins/plugin_changes.hpp"
#include "core/plugins/stored.hpp"
#include "core/plugins/supervisor_channel.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/callback_await.hpp"
#include "host/base/permit_held.hpp"
#include "host/log/log.hpp"
#include "host/plugins/assets.hpp"
#include "host/plugins/loading.hpp"
#include "host/plugins/secrets.hpp"
#include "host/plugins/store.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;

// Log target for the warning that password settings were not kept.
constexpr std::string_view k_target = "corvanta_host::plugins::changes";

// Changes the saved choices in memory only. The lock ends with the function, so a caller can take
// the registry lock next without ever holding both.
void saved_choice_set(PluginRuntime& runtime, const std::string& id, std::string_view key, core::Json value) {
    std::lock_guard guard(runtime.saved_state_lock);
    core::plugin_state_set(runtime.saved_state, id, key, std::move(value));
}

// Seals every value (null forgets it) under the plugin's settings key with one save. Blocking.
core::Result<void> settings_secrets_seal(PluginStore& store, const std::string& id,
                                         std::vector<std::pair<std::string, core::Json>> secrets) {
    // Asked before anything is touched, so a refusal leaves the stored secrets as they were.
    // plugin_settings_change recognises this case by comparing the error with the same text, so
    // the two must stay identical.
    if (!secret_store_probe())
        return core::fail(std::string(core::k_secret_store_refused));
    const std::string key = core::settings_secret_key(id);
    {
        // Covers only the puts; the lock is let go before secrets_save is called.
        std::lock_guard guard(store.secrets_lock);
        for (auto& [name, value] : secrets)
            core::plugin_entry_put(store.secrets, key, name, std::move(value));
    }
    return secrets_save(store);
}

// Stores the outcome and takes the waiting list under one lock, so a caller in round_join is
// either in the list taken here or finds the outcome already set. None is missed and none is
// called twice.
void round_finish(RuntimeRestartRound& round, const core::Result<void>& outcome) {
    std::vector<std::function<void(core::Result<void>)>> waiting;
    {
        std::lock_guard guard(round.lock);
        round.outcome = outcome;
        waiting = std::move(round.waiting);
    }
    // Called with the lock released, because a callback may resume its caller at once and that
    // code must be free to run for as long as it likes.
    for (auto& done : waiting)
        done(outcome);
}

// Calls `done` exactly once: later from round_finish while the round is open, or right here when
// the outcome is already there. The second case covers a caller that got hold of the round just
// before its leader finished.
void round_join(RuntimeRestartRound& round, std::function<void(core::Result<void>)> done) {
    std::optional<core::Result<void>> outcome;
    {
        std::lock_guard guard(round.lock);
        if (!round.outcome) {
            round.waiting.push_back(std::move(done));
            return;
        }
        // Copied rather than moved, since others may still join and need the same outcome.
        outcome = round.outcome;
    }
    done(std::move(*outcome));
}

}  // namespace

asio::awaitable<core::Result<void>> plugin_enable_change(std::shared_ptr<PluginRuntime> runtime, std::string id,
                                                         bool on) {
    auto taking = permit_take(runtime->change_lock);
    PermitHeld held = co_await std::move(taking);

    // The choice is recorded before the supervisor is asked for anything, so a start that fails
    // still leaves the plugin switched on in the saved choices. An id the registry does not know
    // is saved as well and simply skipped below.
    saved_choice_set(*runtime, id, "enabled", core::Json(on));
    {
        std::lock_guard guard(runtime->registry_lock);
        if (auto found = runtime->registry.find(id); found != runtime->registry.end())
            found->second.enabled = on;
    }

    if (on) {
        auto starting = supervisor_start(runtime);
        const auto started = co_await std::move(starting);
        if (!started)
            co_return core::fail(started.error());
        // Only a failed start is reported as this change's failure; what comes of the load is not
        // read here.
        auto loading = plugin_load(runtime, id);
        co_await std::move(loading);
        co_return core::Result<void>();
    }

    // Whether or not a supervisor runs or agrees, the plugin is taken down on the host's side.
    auto disposing = supervisor_cmd(runtime, core::dispose_command(id));
    // Waited for even though the answer is dropped: the tool calls below may be stopped only once
    // the dispose has been dealt with.
    const auto disposed = co_await std::move(disposing);
    (void)disposed;
    {
        std::lock_guard guard(runtime->registry_lock);
        if (auto found = runtime->registry.find(id); found != runtime->registry.end())
            found->second.loaded = false;
    }
    // Its coroutines went with the dispose: no answer can come for its waiting tool calls.
    tool_calls_stop(*runtime, id);
    // The asset registry may be absent; then there are no handles to let go.
    if (const auto& assets = runtime->capabilities->assets)
        asset_handles_release(*assets, id);
    // Takes the same path as events that come from the supervisor, so the unmount is handled alike
    // whether or not one is running.
    plugin_message_handle(runtime, core::plugin_unmounted_event(id));
    co_return core::Result<void>();
}

asio::awaitable<core::Result<void>> plugin_settings_change(std::shared_ptr<PluginRuntime> runtime, std::string id,
                                                           core::Json settings) {
    auto taking = permit_take(runtime->change_lock);
    PermitHeld held = co_await std::move(taking);

    // Copied out under the lock, because sealing below waits and the registry must not stay locked
    // until then.
    std::vector<std::string> password_keys;
    {
        std::lock_guard guard(runtime->registry_lock);
        if (auto found = runtime->registry.find(id); found != runtime->registry.end())
            password_keys = core::password_setting_keys(found->second);
    }
    core::SettingsParted parted = core::plugin_settings_part(settings, password_keys);

    std::optional<std::string> failure;
    if (!parted.secrets.empty()) {
        const auto store = runtime->capabilities->store;
        // Starts out as a refusal, so a runtime without a plugin store ends up on the same path as
        // a secret store that refuses.
        core::Result<void> sealed = core::fail(std::string(core::k_secret_store_refused));
        if (store) {
            // Sealing blocks, so it goes to the blocking runner. The task holds its own reference
            // to the store and its own copy of the secrets; the names in parted.secrets are still
            // needed here if sealing is refused.
            auto sealing = blocking_await<bool>(
                runtime->blocking, [store, id, secrets = parted.secrets]() mutable -> core::Result<bool> {
                    auto done = settings_secrets_seal(*store, id, std::move(secrets));
                    if (!done)
                        return core::fail(done.error());
                    // The value means nothing; only success or failure is read from the outcome.
                    return true;
                });
            const auto outcome = co_await std::move(sealing);
            sealed = outcome ? core::Result<void>() : core::fail(outcome.error());
        }
        // The failure is noted, not returned: the remaining settings are still merged, saved and
        // reloaded, and it is reported at the end. If a "token" is refused while a "size" arrives
        // with it, "token" is taken out of the plain values, so the merge leaves its saved entry
        // alone and "size" still changes.
        if (!sealed) {
            failure = sealed.error();
            log_warn(k_target, "the password settings of {} were not kept: {}", id, sealed.error());
            // Nothing was sealed when sealing is refused, so the old values and markers stand.
            if (sealed.error() == core::k_secret_store_refused)
                for (const auto& [name, value] : parted.secrets)
                    parted.plain.erase(name);
        }
    }

    core::Json merged;
    {
        // Held from the read to the write, so no other change to the saved choices can slip in
        // between and be overwritten. Without earlier settings the merge starts from null.
        std::lock_guard guard(runtime->saved_state_lock);
        core::PluginSaved saved = core::plugin_saved_read(runtime->saved_state, id);
        merged = core::plugin_settings_merge(saved.settings.value_or(core::Json(nullptr)), parted.plain);
        core::plugin_state_set(runtime->saved_state, id, "settings", merged);
    }
    {
        // The registry gets the same merged object that was just saved, so both copies agree. It
        // is moved only here, after its last other use.
        std::lock_guard guard(runtime->registry_lock);
        if (auto found = runtime->registry.find(id); found != runtime->registry.end())
            found->second.settings = std::move(merged);
    }

    auto reloading = plugin_dispose(runtime, id);
    const auto reloaded = co_await std::move(reloading);
    // A sealing failure comes first; a reload failure is reported only when there is no earlier
    // one.
    if (!failure && !reloaded)
        failure = reloaded.error();
    if (failure)
        co_return core::fail(std::move(*failure));
    co_return core::Result<void>();
}

asio::awaitable<core::Result<void>> plugin_placement_change(std::shared_ptr<PluginRuntime> runtime, std::string id,
                                                            std::string slot) {
    auto taking = permit_take(runtime->change_lock);
    PermitHeld held = co_await std::move(taking);

    // No value means the plugin is unknown, while an empty list means a known plugin that offers
    // no slots. Both are checked before anything is written.
    std::optional<std::vector<std::string>> offered;
    {
        std::lock_guard guard(runtime->registry_lock);
        if (auto found = runtime->registry.find(id); found != runtime->registry.end())
            offered = core::manifest_slots(found->second);
    }
    if (!offered)
        co_return core::fail(core::no_such_plugin_text(id));
    if (auto refused = core::placement_refusal(id, slot, *offered))
        co_return core::fail(std::move(*refused));

    // The saved choice and the registry both hold the new slot before plugin_dispose is called,
    // and its answer is the outcome of the whole change.
    saved_choice_set(*runtime, id, "slot", core::Json(slot));
    {
        std::lock_guard guard(runtime->registry_lock);
        if (auto found = runtime->registry.find(id); found != runtime->registry.end())
            found->second.slot = slot;
    }
    auto reloading = plugin_dispose(runtime, id);
    co_return co_await std::move(reloading);
}

asio::awaitable<core::Result<void>> runtime_restart(std::shared_ptr<PluginRuntime> runtime) {
    std::shared_ptr<RuntimeRestartRound> round;
    bool leads = false;
    {
        std::lock_guard guard(runtime->restart_lock);
        // The first caller creates the round and leads it. If A asks while another change holds
        // the lock, A leads; B, asking while A still waits, joins and gets A's outcome; C, asking
        // after A has reset the pointer, leads a second round that waits for A to finish.
        if (!runtime->restart_waiting) {
            runtime->restart_waiting = std::make_shared<RuntimeRestartRound>();
            leads = true;
        }
        // This reference keeps the round alive after the leader resets the shared pointer.
        round = runtime->restart_waiting;
    }
    if (!leads) {
        auto joining = callback_await<core::Result<void>>([round](auto done) { round_join(*round, std::move(done)); });
        co_return co_await std::move(joining);
    }

    auto taking = permit_take(runtime->change_lock);
    PermitHeld held = co_await std::move(taking);
    {
        // A restart asked for from here on may follow a change this one's scan misses: it gets a
        // round of its own.
        std::lock_guard guard(runtime->restart_lock);
        runtime->restart_waiting.reset();
    }
    auto stopping = supervisor_stop(runtime);
    co_await std::move(stopping);
    // The start rescans the roots and the saved choices before it starts anything.
    auto starting = runtime_start(runtime);
    auto started = co_await std::move(starting);
    // Released before the waiters are told, so a caller that goes straight on to another change
    // does not find this restart still holding the lock.
    held.release();
    round_finish(*round, started);
    co_return started;
}

}  // namespace corvanta::host

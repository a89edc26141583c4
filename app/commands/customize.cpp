// customize_state and customize_set answer on the event loop from memory; customize_reload makes
// the user's folder, watches it and reads the disk, so it runs on the blocking pool.
#include "app/commands/customize.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/customize/compose.hpp"
#include "core/customize/prefs.hpp"
#include "core/router/command_args.hpp"
#include "host/customize/pack_scan.hpp"
#include "host/projects/watcher.hpp"
#include "platform/files/files.hpp"

namespace corvanta::app {

namespace {

// Serves both as the settings key for the preferences and as the tag given to the watch on the
// user's folder.
constexpr const char* k_key = "customize";

}  // namespace

using core::Json;

// The patched value must be stored before the event is sent, because the state is built by reading
// that key back from the settings.
Json customize_set(Application& app, const Json& patch) {
    auto stored = core::customize_prefs_patch(app.state->settings->get_key(k_key), patch);
    if (!stored)
        return Json{{"ok", false}, {"error", stored.error()}};
    app.state->settings->put_key(k_key, std::move(*stored));
    Json answer = customize_changed_emit(app);
    // Added after the event went out, so only the caller sees `ok`; the windows get the bare
    // state.
    answer["ok"] = true;
    return answer;
}

Json customize_reload(Application& app) {
    State& state = *app.state;
    Json error = nullptr;
    const auto& root = state.customize.user_root;
    // The folder is watched only once it exists. A failure of either step is just noted in
    // `error`: the scan and the event below still happen, so the page gets whatever packs can be
    // read.
    if (auto made = platform::create_private_dirs(root); !made)
        error = fmt::format("could not create {}: {}", core::utf8_lossy(root.string()), made.error());
    else if (auto watched = host::watch_add(*state.watches, root.string(), k_key); !watched)
        error = watched.error();
    // Scanning after the watch is in place leaves no gap between the two in which a change would
    // go unnoticed. The result is ignored, as the event is sent here even when no pack changed.
    customize_reload_packs(state);
    Json answer = customize_changed_emit(app);
    // Must be read before the next line moves `error` away. On success the answer still has an
    // `error` key, holding null.
    answer["ok"] = error.is_null();
    answer["error"] = std::move(error);
    return answer;
}

Json customize_state_build(State& state) {
    Json preferences = state.settings->get_key(k_key).value_or(Json::object());
    // Held while composing, because the pack list is read in place and a rescan may swap it from
    // another thread.
    std::lock_guard guard(state.customize.lock);
    return core::customize_compose(state.customize.packs, preferences, core::utf8_lossy(state.customize.user_root.string()));
}

Json customize_changed_emit(Application& app) {
    Json state = customize_state_build(*app.state);
    app.events.emit_all("customize:changed", state);
    return state;
}

bool customize_reload_packs(State& state) {
    auto packs = host::customize_packs_scan(state.customize.builtin_root, state.customize.user_root);
    std::lock_guard guard(state.customize.lock);
    // The signatures are compared before the move below, which replaces the old list.
    const bool changed =
        core::customize_packs_signature(packs) != core::customize_packs_signature(state.customize.packs);
    state.customize.packs = std::move(packs);
    return changed;
}

void customize_commands_add(Router& router, Application& app) {
    router.add("customize_state", [&app](const CommandCall&) -> core::Result<Json> {
        return customize_state_build(*app.state);
    });
    router.add("customize_set", [&app](const CommandCall& call) -> core::Result<Json> {
        core::CommandArgs args(call.args, call.name);
        auto patch = CORVANTA_TRY(args.required_any("patch"));
        // A refused patch comes back as an ordinary answer with ok false; only a missing `patch`
        // argument fails the command.
        return customize_set(app, patch);
    });
    router.add("customize_reload", [&app](const CommandCall&) -> core::Result<Json> { return customize_reload(app); });
}

}  // namespace corvanta::app
